#pragma once
// Directory listings, directory creation and file tests. Paths are file-system bytes.
#include <string>
#include <vector>

namespace platform {

struct DirEntry {
    std::string name;
    bool isDirectory = false;    // a real directory; a symlink to one is not, so a search never loops
    bool isRegularFile = false;  // a regular file, or a symlink that ends at one
};

// Every entry but "." and "..", sorted by name (byte order) so that results do not depend on the
// file system's order. False when the directory cannot be listed.
bool ListDirectory(const std::string& path, std::vector<DirEntry>& entries, std::string* error = nullptr);

bool PathExists(const std::string& path);
// error, when given, gets the system's reason when the path is not a directory it can reach.
bool IsDirectory(const std::string& path, std::string* error = nullptr);

// A regular file that this process can open for reading. Otherwise error, when given, gets the
// system's reason, and stays empty when nothing is at the path.
bool IsReadableFile(const std::string& path, std::string* error = nullptr);

// Why what stands at the path is not a regular file (a folder, a named pipe, a device), in the
// system's words; empty where a regular file or nothing is there.
std::string NotRegularFileReason(const std::string& path);

// Opens a file that must be a regular file (O_RDONLY or O_RDWR in flags) without ever blocking on the
// way: a named pipe or a device is refused, not waited for. The descriptor is close-on-exec and
// blocking; -1 and the system's reason in reason otherwise ("Not a regular file" where no errno fits).
int OpenRegularFile(const std::string& path, int flags, std::string* reason = nullptr);

// Creates the directory with all missing parents. True only when this call created the directory
// itself; false when it existed already or could not be made (errno tells which, and why).
bool CreateDirectories(const std::string& path);

// The program's own environment as "NAME=value" entries, in the order the process holds them.
std::vector<std::string> GetProcessEnvironment();

}  // namespace platform
