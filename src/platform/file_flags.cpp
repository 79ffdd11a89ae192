#include "platform/file_flags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace platform {
namespace {

// What chattr lets the file's owner set. Append-only and immutable are not among them: they need a
// privilege, and on a new file they would refuse the very rename that puts it in place.
constexpr unsigned kUserFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL |
                                FS_TOPDIR_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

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
    struct statx stx {};
    if (statx(AT_FDCWD, path.c_str(), 0, 0, &stx) != 0) {
        return false;
    }
    return (stx.stx_attributes & stx.stx_attributes_mask & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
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
