#pragma once
// A temporary directory tree for file tests, removed with everything in it at the end of the test.
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace testsupport {

// The longest folder for a socket: room for its name within the 107 bytes a socket's path may hold.
constexpr std::size_t kSocketFolderMax = 80;

// The longest folder whose paths a test finds in the program's log lines, which break after 360
// characters: such a line may name two paths below it and a reason.
constexpr std::size_t kLoggedFolderMax = 64;

inline bool AllowsExec(const std::filesystem::path& dir) {
    struct statvfs st {};
    return statvfs(dir.c_str(), &st) == 0 && (st.f_flag & ST_NOEXEC) == 0;
}

// The mkdtemp template of a new folder below the system's temporary one, its name starting with
// strPrefix, at most nMaxLength characters long. Tests run programs from their folders, so where the
// temporary folder is mounted noexec (or too long) the build tree's own is taken, then /tmp.
inline std::string TempDirTemplate(const std::string& strPrefix, std::size_t nMaxLength = std::string::npos) {
    const std::string name = strPrefix + "-XXXXXX";
    for (const std::filesystem::path& parent :
         {std::filesystem::temp_directory_path(), std::filesystem::path(ORVANTA_BINARY_DIR) / "tmp"}) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if ((parent / name).string().size() <= nMaxLength && AllowsExec(parent)) {
            return (parent / name).string();
        }
    }
    return (std::filesystem::path("/tmp") / name).string();
}

// A new empty directory made from TempDirTemplate; empty when none could be made.
inline std::string MakeTempDir(const std::string& strPrefix, std::size_t nMaxLength = std::string::npos) {
    std::string templ = TempDirTemplate(strPrefix, nMaxLength);
    return mkdtemp(templ.data()) != nullptr ? templ : std::string();
}

class TempTree {
  public:
    explicit TempTree(std::size_t nMaxLength = std::string::npos)
        : m_root(MakeTempDir("orvanta-test", nMaxLength)) {
        if (!m_root.empty()) {
            // Readable by the unprivileged user that the write-failure tests switch to.
            chmod(m_root.c_str(), 0755);
        }
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::permissions(m_root, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_root, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
    std::wstring WPath(const std::string& relative) const {
        const std::string path = Path(relative);
        return std::wstring(path.begin(), path.end());  // test paths are ASCII
    }

    void Write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path path = Path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string Read(const std::string& relative) const { return ReadFile(Path(relative)); }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::string m_root;
};

// Runs fn in a child process without root's rights (an unprivileged user when the tests run as root).
// fn's result; nothing when the child could not drop its rights.
inline std::optional<bool> RunUnprivileged(const std::function<bool()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(3);
            }
        }
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        return std::nullopt;
    }
    return WEXITSTATUS(status) == 0;
}

// Runs fn in a child process that cannot write into dir (read-only, and an unprivileged user when
// the tests run as root, who would write anyway). fn's result; nothing when the child could not
// drop its rights.
inline std::optional<bool> RunWithoutWriteAccess(const std::string& dir, const std::function<bool()>& fn) {
    chmod(dir.c_str(), 0555);
    const std::optional<bool> result = RunUnprivileged(fn);
    chmod(dir.c_str(), 0755);
    return result;
}

}  // namespace testsupport
