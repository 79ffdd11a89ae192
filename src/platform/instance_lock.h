#pragma once
#include <string>

namespace platform {

enum class LockState {
    Acquired,
    HeldByOther,  // another process holds it: the only "already running"
    Failed,       // neither the lock nor its stand-in could be taken; GetError() says why
};

// One running instance per executable file or folder (the SDK root): an exclusive flock on the file
// or folder itself, so nothing is created beside it; the kernel releases it whenever the process ends.
// Where that lock cannot be taken for a reason other than another holder (a network file system
// that refuses it, a file the user may not read), a per-user lock on this machine stands in: a file
// named by the device and inode of the path, in <tmp>/orvanta-<uid> whatever the environment.
class InstanceLock {
  public:
    // The lock call on the path itself; tests put in one that fails as a network file system does.
    using FileLockFn = int (*)(int fd, int operation);

    // <tmp> is /tmp, not $TMPDIR, which may differ between a user's environments; tests put in their own.
    explicit InstanceLock(FileLockFn fnFileLock = nullptr, std::string strTmpDir = "/tmp");
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    LockState TryAcquire(const std::string& path);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // The file whose lock is held: the path itself or the stand-in.
    const std::string& GetLockPath() const { return m_strLockPath; }
    // Why the last TryAcquire failed: what was tried and the system's reason.
    const std::string& GetError() const { return m_strError; }

  private:
    LockState LockPath(const std::string& path, std::string& strWhyNot);
    LockState LockStandIn(const std::string& path, const std::string& strWhyNot);
    int OpenStandInDir(std::string& strDir, std::string& strError) const;

    FileLockFn m_fnFileLock;
    std::string m_strTmpDir;
    int m_fd = -1;
    std::string m_strLockPath;
    std::string m_strError;
};

}  // namespace platform
