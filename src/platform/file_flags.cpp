#include "platform/file_flags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file_system.h"

namespace platform {
namespace {

// What chattr lets the file's owner set. Append-only and immutable are not among them: they need a
// privilege, and on a new file they would refuse the very rename that puts it in place.
constexpr unsigned kUserFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL |
                                FS_TOPDIR_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

StatxAnswer g_statxAnswer = StatxAnswer::Real;

constexpr unsigned kStatxKeepsNames = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;

// The attributes statx reports as known (mask) and set; false where it cannot tell either bit.
bool StatxAttributes(const std::string& path, std::uint64_t& mask, std::uint64_t& attributes) {
    if (g_statxAnswer == StatxAnswer::NoSyscall) {
        errno = ENOSYS;
        return false;
    }
    struct statx stx {};
    if (statx(AT_FDCWD, path.c_str(), 0, 0, &stx) != 0) {
        return false;
    }
    mask = g_statxAnswer == StatxAnswer::NoAttributeBits ? 0 : stx.stx_attributes_mask;
    attributes = stx.stx_attributes;
    return (mask & kStatxKeepsNames) == kStatxKeepsNames;
}

bool ReadFlags(int fd, unsigned& flags) {
    int value = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &value) == 0) {
        flags = static_cast<unsigned>(value);
        return true;
    }
    // A file system that keeps no flags has none to lose.
    flags = 0;
    return errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

}  // namespace

bool IsAppendOnlyOrImmutable(const std::string& path) {
    std::uint64_t mask = 0;
    std::uint64_t attributes = 0;
    if (StatxAttributes(path, mask, attributes)) {
        return (attributes & kStatxKeepsNames) != 0;
    }
    // Non-blocking: the path may name a pipe; read access only, as the folder may refuse writes.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    unsigned flags = 0;
    const bool bRead = ReadFlags(fd, flags);
    close(fd);
    return bRead && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

void SetStatxAnswerForTest(StatxAnswer answer) {
    g_statxAnswer = answer;
}

bool CopyUserFlags(const std::string& from, int toFd) {
    const int fromFd = OpenRegularFile(from, O_RDONLY);
    if (fromFd < 0) {
        return false;
    }
    unsigned wanted = 0;
    const bool bRead = ReadFlags(fromFd, wanted);
    close(fromFd);
    unsigned have = 0;
    if (!bRead || !ReadFlags(toFd, have)) {
        return false;
    }
    // Exactly the old file's: one the folder hands down to new files is not added either.
    const unsigned target = (have & ~kUserFlags) | (wanted & kUserFlags);
    if (target == have) {
        return true;
    }
    int value = static_cast<int>(target);
    unsigned now = 0;
    return ioctl(toFd, FS_IOC_SETFLAGS, &value) == 0 && ReadFlags(toFd, now) &&
           (now & kUserFlags) == (wanted & kUserFlags);
}

}  // namespace platform
