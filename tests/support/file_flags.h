#pragma once
// The flags chattr sets (append-only, immutable, no dump...) on a file or folder for one test, taken off
// again at its end even when the test fails: an append-only folder could not be removed.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace testsupport {

// The flags of the file or folder at path; false where they cannot be read.
inline bool ReadFileFlags(const std::string& path, unsigned& flags) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int value = 0;
    const bool bRead = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &value) == 0;
    const int err = errno;
    if (fd >= 0) {
        close(fd);
    }
    flags = static_cast<unsigned>(value);
    errno = err;
    return bRead;
}

class AddedFlags {
  public:
    AddedFlags(std::string path, unsigned flags) : m_path(std::move(path)), m_flags(flags) {
        unsigned now = 0;
        if (flags == 0) {
            m_set = true;
        } else if (!ReadFileFlags(m_path, now)) {
            m_why = "cannot read the flags of " + m_path + ": " + std::strerror(errno);
        } else if (!Write(now | flags)) {
            m_why = "cannot set flags on " + m_path + ": " + std::strerror(errno);
        } else if (!ReadFileFlags(m_path, now) || (now & flags) != flags) {
            m_why = "the file system does not keep these flags on " + m_path;
            Write(now & ~flags);
        } else {
            m_set = true;
        }
    }
    ~AddedFlags() {
        unsigned now = 0;
        if (m_set && ReadFileFlags(m_path, now)) {
            Write(now & ~m_flags);
        }
    }
    AddedFlags(const AddedFlags&) = delete;
    AddedFlags& operator=(const AddedFlags&) = delete;

    bool Set() const { return m_set; }
    const std::string& Why() const { return m_why; }

  private:
    bool Write(unsigned flags) const {
        const int fd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int value = static_cast<int>(flags);
        const bool bWritten = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
        const int err = errno;
        if (fd >= 0) {
            close(fd);
        }
        errno = err;
        return bWritten;
    }

    std::string m_path;
    unsigned m_flags;
    bool m_set = false;
    std::string m_why;
};

}  // namespace testsupport
