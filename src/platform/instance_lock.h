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
// A per-user lock on this machine is taken as well: a file named by the device and inode of the path,
// in <tmp>/orvanta-<uid> whatever the environment. It stands in where the path cannot be locked for a
// reason other than another holder (a network file system that refuses it, a file the user may not
// read), and as both copies of one user take it, a copy that may lock the path meets one that may not.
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
    bool IsHeld() const { return m_fdPath >= 0 || m_fdStandIn >= 0; }
    // The path itself where it is locked, else the stand-in.
    const std::string& GetLockPath() const { return m_strLockPath; }
    // Why the last TryAcquire failed: what was tried and the system's reason.
    const std::string& GetError() const { return m_strError; }

  private:
    LockState LockPath(const std::string& path, std::string& strWhyNot);
    LockState LockStandIn(const std::string& path, std::string& strError);
    int OpenStandInDir(std::string& strDir, std::string& strError) const;

    FileLockFn m_fnFileLock;
    std::string m_strTmpDir;
    int m_fdPath = -1;
    int m_fdStandIn = -1;
    std::string m_strLockPath;
    std::string m_strError;
};

}  // namespace platform
