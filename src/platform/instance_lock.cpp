#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

int LockRetrying(InstanceLock::FileLockFn fnLock, int fd) {
    int rc = 0;
    do {
        rc = fnLock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

std::string Reason(const std::string& strWhat, int nErrno) {
    return strWhat + ": " + std::strerror(nErrno);
}

}  // namespace

InstanceLock::InstanceLock(FileLockFn fnFileLock, std::string strTmpDir)
    : m_fnFileLock(fnFileLock != nullptr ? fnFileLock : ::flock), m_strTmpDir(std::move(strTmpDir)) {}

InstanceLock::~InstanceLock() {
    Release();
}

LockState InstanceLock::TryAcquire(const std::string& path) {
    if (IsHeld()) {
        return LockState::Acquired;
    }
    m_strError.clear();
    std::string strWhyNot;
    if (LockPath(path, strWhyNot) == LockState::HeldByOther) {
        return LockState::HeldByOther;
    }
    // Taken even where the path was locked: a copy of the same user started without the group that
    // may read the SDK root has only the stand-in.
    std::string strNoStandIn;
    const LockState eState = LockStandIn(path, strNoStandIn);
    // Where the stand-in cannot be had, the path's own lock still keeps this user's copies apart: one
    // that needs the stand-in cannot take it either and is refused.
    if (eState == LockState::Acquired || (eState == LockState::Failed && m_fdPath >= 0)) {
        return LockState::Acquired;
    }
    Release();
    if (eState == LockState::Failed) {
        m_strError = strWhyNot + "; no per-user lock either: " + strNoStandIn;
    }
    return eState;
}

LockState InstanceLock::LockPath(const std::string& path, std::string& strWhyNot) {
    // Close-on-exec so that a tool the program starts cannot keep the lock alive after it ends.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        strWhyNot = Reason("cannot open " + path, errno);
        return LockState::Failed;
    }
    if (LockRetrying(m_fnFileLock, fd) != 0) {
        const int nErrno = errno;
        close(fd);
        if (nErrno == EWOULDBLOCK) {
            return LockState::HeldByOther;
        }
        // NFS emulates flock with byte-range locks and refuses them on a read-only descriptor;
        // other file systems have no lock at all.
        strWhyNot = Reason("cannot lock " + path, nErrno);
        return LockState::Failed;
    }
    m_fdPath = fd;
    m_strLockPath = path;
    return LockState::Acquired;
}

// Named by the path's device and inode, which a copy that may not read the path still learns by stat
// (a running copy could search its way to its own executable, and so to the SDK root).
LockState InstanceLock::LockStandIn(const std::string& path, std::string& strError) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        strError = Reason("cannot find " + path, errno);
        return LockState::Failed;
    }
    std::string strDir;
    const int dirFd = OpenStandInDir(strDir, strError);
    if (dirFd < 0) {
        return LockState::Failed;
    }
    const std::string strName =
        "orvanta-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock";
    const std::string strLockPath = strDir + "/" + strName;
    const int fd = openat(dirFd, strName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int nOpenErrno = errno;
    close(dirFd);
    if (fd < 0) {
        strError = Reason("cannot open " + strLockPath, nOpenErrno);
        return LockState::Failed;
    }
    if (LockRetrying(::flock, fd) != 0) {
        const int nErrno = errno;
        close(fd);
        if (nErrno == EWOULDBLOCK) {
            return LockState::HeldByOther;
        }
        strError = Reason("cannot lock " + strLockPath, nErrno);
        return LockState::Failed;
    }
    m_fdStandIn = fd;
    if (m_fdPath < 0) {
        m_strLockPath = strLockPath;
    }
    return LockState::Acquired;
}

// <tmp>/orvanta-<uid>, made 0700 and refused when another user owns it; -1, with strError, when it
// cannot be used. The same folder in every environment: a copy started from the desktop and one from
// cron must meet on the same file.
int InstanceLock::OpenStandInDir(std::string& strDir, std::string& strError) const {
    strDir = m_strTmpDir + "/orvanta-" + std::to_string(geteuid());
    if (mkdir(strDir.c_str(), 0700) != 0 && errno != EEXIST) {
        strError = Reason("cannot create " + strDir, errno);
        return -1;
    }
    // No symlink followed: another user could point one at a folder of ours.
    const int fd = open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        strError = Reason("cannot open " + strDir, errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        close(fd);
        strError = strDir + " belongs to another user";
        return -1;
    }
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        strError = Reason("cannot make " + strDir + " private", errno);
        close(fd);
        return -1;
    }
    return fd;
}

void InstanceLock::Release() {
    for (int* pFd : {&m_fdPath, &m_fdStandIn}) {
        if (*pFd >= 0) {
            close(*pFd);
            *pFd = -1;
        }
    }
    m_strLockPath.clear();
}

}  // namespace platform
