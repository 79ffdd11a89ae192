#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

bool ListDirectory(const std::string& path, std::vector<DirEntry>& entries, std::string* error) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        if (error != nullptr) {
            *error = "cannot list " + path + ": " + std::strerror(errno);
        }
        return false;
    }
    std::vector<DirEntry> found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string full = path + "/" + name;
        struct stat own {};
        struct stat followed {};
        const bool bDir = lstat(full.c_str(), &own) == 0 && S_ISDIR(own.st_mode);
        const bool bFile = stat(full.c_str(), &followed) == 0 && S_ISREG(followed.st_mode);
        found.push_back(DirEntry{name, bDir, bFile});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    entries = std::move(found);
    return true;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path, std::string* error) {
    struct stat st {};
    const int rc = stat(path.c_str(), &st);
    if (rc == 0 && S_ISDIR(st.st_mode)) {
        return true;
    }
    if (error != nullptr) {
        *error = std::strerror(rc == 0 ? ENOTDIR : errno);
    }
    return false;
}

namespace {

// errno is left as err, so that a caller may tell a missing file from the rest.
int RefuseOpen(int fd, int err, std::string* reason, const char* text = nullptr) {
    if (fd >= 0) {
        close(fd);
    }
    if (reason != nullptr) {
        *reason = text != nullptr ? text : std::strerror(err);
    }
    errno = err;
    return -1;
}

const char* NotRegularText(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
}

}  // namespace

std::string NotRegularFileReason(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        return std::string();
    }
    return NotRegularText(st);
}

int OpenRegularFile(const std::string& path, int flags, std::string* reason) {
    // O_NONBLOCK: opening a named pipe with no writer would wait for one for ever.
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return RefuseOpen(-1, errno, reason);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return RefuseOpen(fd, errno, reason);
    }
    if (!S_ISREG(st.st_mode)) {
        return RefuseOpen(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, reason, NotRegularText(st));
    }
    const int fileFlags = fcntl(fd, F_GETFL);
    if (fileFlags < 0 || fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
        return RefuseOpen(fd, errno, reason);
    }
    return fd;
}

bool IsReadableFile(const std::string& path, std::string* error) {
    if (path.empty()) {
        return false;
    }
    std::string reason;
    const int fd = OpenRegularFile(path, O_RDONLY, &reason);
    if (fd < 0) {
        if (error != nullptr && errno != ENOENT) {
            *error = reason;
        }
        return false;
    }
    close(fd);
    return true;
}

// The folder usually exists, or only its last component is missing: one mkdir settles that, and
// only a missing parent makes us climb.
bool CreateDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        return false;  // EEXIST: nothing was created, whether a folder or a file is there
    }
    std::size_t end = path.find_last_not_of('/');
    std::size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
    if (slash == std::string::npos || slash == 0) {
        return false;
    }
    // A parent that cannot be made leaves its cause in errno, not the ENOENT of the folder below it.
    if (!CreateDirectories(path.substr(0, slash)) && errno != EEXIST) {
        return false;
    }
    return mkdir(path.c_str(), 0777) == 0;
}

std::vector<std::string> GetProcessEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

}  // namespace platform
