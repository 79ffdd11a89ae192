#pragma once
#include <string>

namespace platform {

// One running instance per executable file or folder (the SDK root): an exclusive flock on the file
// or folder itself, so nothing is created beside it; the kernel releases it whenever the process ends.
class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process holds the lock (or the file cannot be opened).
    bool TryAcquire(const std::string& path);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

}  // namespace platform
