#pragma once
// A settings file that nobody may write while the object lives, as an immutable or read-only file in a
// team's SDK is: immutable (chattr +i) when the tests run as root, whom modes do not stop, else read-only.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace testsupport {

class UnwritableFile {
  public:
    explicit UnwritableFile(std::string path) : m_path(std::move(path)) {
        struct stat st {};
        if (stat(m_path.c_str(), &st) != 0) {
            return;
        }
        m_mode = st.st_mode & 07777;
        if (geteuid() != 0) {
            m_bDone = chmod(m_path.c_str(), 0444) == 0;
            return;
        }
        m_bImmutable = SetImmutable(true);
        m_bDone = m_bImmutable;
    }
    ~UnwritableFile() {
        if (m_bImmutable) {
            SetImmutable(false);
        } else if (m_bDone) {
            chmod(m_path.c_str(), m_mode);
        }
    }
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    // False where the file system keeps no immutable flag (the test then skips).
    bool Done() const { return m_bDone; }

  private:
    bool SetImmutable(bool bOn) const {
        const int fd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool bOk = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (bOk) {
            flags = bOn ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            bOk = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return bOk;
    }

    std::string m_path;
    mode_t m_mode = 0644;
    bool m_bImmutable = false;
    bool m_bDone = false;
};

}  // namespace testsupport
