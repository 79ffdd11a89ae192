#pragma once
// A file system of its own on a folder, for tests of a full disk or of a file system's limits; unmounted
// at the end of the test. Mounting needs root: Mounted() says whether it worked and Why() why not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_tree.h"

namespace testsupport {

class MountedFolder {
  public:
    // On a new temporary folder, or on strDir (made when missing).
    MountedFolder(const char* type, const char* options, std::string strDir = {})
        : m_dir(strDir.empty() ? MakeTempDir("orvanta-mount") : std::move(strDir)) {
        std::error_code ec;
        std::filesystem::create_directories(m_dir, ec);
        if (!m_dir.empty() && mount("orvanta-test", m_dir.c_str(), type, 0, options) == 0) {
            m_mounted = true;
        } else {
            m_why = std::string("cannot mount a ") + type + ": " + std::strerror(errno);
        }
    }
    ~MountedFolder() {
        if (m_mounted) {
            umount2(m_dir.c_str(), MNT_DETACH);
        }
        rmdir(m_dir.c_str());
    }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // Writes a file until the file system is full.
    void Fill() const {
        const int fd = open(Path("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string chunk(65536, 'f');
        while (write(fd, chunk.data(), chunk.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }

  private:
    std::string m_dir;
    bool m_mounted = false;
    std::string m_why;
};

}  // namespace testsupport
