#pragma once
// A small tmpfs mounted on a new directory, for tests of a full disk; unmounted at the end of the
// test. Mounting needs root: IsMounted() says whether it worked and Error() why not.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testsupport {

class SmallTmpfs {
  public:
    SmallTmpfs(const std::string& strDir, std::size_t nBytes) : m_strDir(strDir) {
        std::filesystem::create_directories(m_strDir);
        const std::string strOptions = "size=" + std::to_string(nBytes);
        if (::mount("tmpfs", m_strDir.c_str(), "tmpfs", 0, strOptions.c_str()) == 0) {
            m_bMounted = true;
        } else {
            m_strError = std::strerror(errno);
        }
    }
    ~SmallTmpfs() {
        if (m_bMounted) {
            ::umount2(m_strDir.c_str(), MNT_DETACH);
        }
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool IsMounted() const { return m_bMounted; }
    const std::string& Error() const { return m_strError; }

  private:
    std::string m_strDir;
    bool m_bMounted = false;
    std::string m_strError;
};

}  // namespace testsupport
