#include "platform/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/file_flags.h"
#include "platform/file_system.h"

namespace platform {
namespace {

void SetErrorText(std::string* error, const std::string& what, const std::string& path,
                  const std::string& why) {
    if (error != nullptr) {
        *error = what + " " + path + ": " + why;
    }
}

void SetError(std::string* error, const std::string& what, const std::string& path, int err) {
    SetErrorText(error, what, path, std::strerror(err));
}

std::string DirName(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The real file behind the path, so that a symlink stays a symlink and the rename stays within
// the target's file system. A file that does not exist yet resolves through its directory.
bool ResolveTarget(const std::string& path, std::string& resolved, std::string* error) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buffer[PATH_MAX];
        if (realpath(current.c_str(), buffer) != nullptr) {
            resolved = buffer;
            return true;
        }
        if (errno != ENOENT) {
            SetError(error, "cannot resolve", path, errno);
            return false;
        }
        // A dangling symlink: follow it to the file it will create.
        const ssize_t len = readlink(current.c_str(), buffer, sizeof(buffer) - 1);
        if (len < 0) {
            break;
        }
        buffer[len] = '\0';
        const std::string target(buffer);
        current = target.starts_with('/') ? target : DirName(current) + "/" + target;
    }
    char dir[PATH_MAX];
    if (realpath(DirName(current).c_str(), dir) == nullptr) {
        SetError(error, "cannot resolve the directory of", path, errno);
        return false;
    }
    resolved = std::string(dir) + (std::strcmp(dir, "/") == 0 ? "" : "/") + BaseName(current);
    return true;
}

mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    return 022;
}

// Writes bytes from the file's start; written (when given) counts those that reached the file, also
// on a failure.
bool WriteAll(int fd, std::string_view bytes, std::size_t* written = nullptr) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
        if (written != nullptr) {
            *written = done;
        }
    }
    return true;
}

// Reads the rest of the file from the descriptor's offset.
bool ReadAll(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Space for the new content, the file's size unchanged, so a full disk stops the write before a
// byte changes. A file system that cannot reserve gets only the old length overwritten: those bytes
// have their blocks already, a longer content might not; it is refused rather than risk a cut file.
bool ReserveSpace(int fd, const std::string& target, std::size_t length, std::string* error) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        SetError(error, "cannot examine", target, errno);
        return false;
    }
    if (length == 0) {
        return true;
    }
    int result = 0;
    do {
        result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    const int err = errno;
    if (result == 0 ||
        ((err == EOPNOTSUPP || err == ENOSYS) && length <= static_cast<std::size_t>(st.st_size))) {
        return true;
    }
    SetError(error, "cannot reserve space for the new content of", target, err);
    return false;
}

// The old bytes back over the first overwritten ones, the file cut to its old length and flushed.
// Only what was overwritten is written: under a file-size limit the rest of an old file longer than
// the limit could not be.
bool PutBack(int fd, std::string_view old, std::size_t overwritten) {
    return WriteAll(fd, old.substr(0, overwritten)) && ftruncate(fd, static_cast<off_t>(old.size())) == 0 &&
           fsync(fd) == 0;
}

// Overwrites the file from its start, flushes and cuts it to the new length: nullptr when done, else
// what failed, with overwritten counting the old bytes that may have changed.
const char* Overwrite(int fd, std::string_view bytes, std::size_t& overwritten) {
    if (!WriteAll(fd, bytes, &overwritten)) {
        return "cannot write the new content of";
    }
    // From here on any old byte may be gone: the cut may drop the tail even where its flush fails.
    overwritten = std::string::npos;
    if (fsync(fd) != 0) {
        return "cannot write the new content of";
    }
    if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0) {
        return "cannot cut to its new length";
    }
    return nullptr;
}

// Rewrites the file itself, so its links, owner, mode and attributes stay. The old bytes are
// overwritten from the start, never truncated first, and the file is cut to length only once the new
// ones are on disk: a kill in the middle leaves new bytes followed by the old tail, never an empty file.
// A failure after the first byte changed puts the old bytes back.
bool WriteInPlace(const std::string& target, std::string_view bytes, std::string* error) {
    std::string reason;
    const int fd = OpenRegularFile(target, O_RDWR, &reason);
    if (fd < 0) {
        SetErrorText(error, "cannot open for reading and writing", target, reason);
        return false;
    }
    std::string old;
    if (!ReadAll(fd, old)) {
        const int err = errno;
        close(fd);
        SetError(error, "cannot read the old content of", target, err);
        return false;
    }
    if (!ReserveSpace(fd, target, bytes.size(), error)) {
        close(fd);
        return false;
    }
    std::size_t overwritten = 0;
    const char* what = Overwrite(fd, bytes, overwritten);
    if (what == nullptr) {
        // The new bytes are on disk: what close reports cannot take them back.
        close(fd);
        return true;
    }
    const int err = errno;
    SetError(error, what, target, err);
    if (overwritten > 0 && !PutBack(fd, old, overwritten) && error != nullptr) {
        *error += std::string("; putting the old content back failed too (") + std::strerror(errno) +
                  "): the file may be damaged";
    }
    close(fd);
    return false;
}

// Calls read(buffer, size) with a buffer large enough for its answer, which may grow in between.
template <typename Read>
bool ReadSized(Read read, std::string& out) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t need = read(nullptr, 0);
        if (need < 0) {
            return false;
        }
        out.resize(static_cast<std::size_t>(need));
        const ssize_t got = need == 0 ? 0 : read(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
    return false;
}

// The names of a file's extended attributes; none where the file system keeps none.
template <typename List>
bool ReadNames(List list, std::vector<std::string>& names) {
    std::string all;
    if (!ReadSized(list, all)) {
        return errno == ENOTSUP;
    }
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\0', start);
        names.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return true;
}

bool CarriesValue(int fd, const std::string& name, const std::string& value) {
    std::string carried;
    return ReadSized(
               [&](char* buffer, std::size_t size) { return fgetxattr(fd, name.c_str(), buffer, size); },
               carried) &&
           carried == value;
}

// Gives the new file every extended attribute of the old one (ACLs are system.posix_acl_access) and
// nothing more: an ACL handed down by the folder would widen who may use the file. False where that
// cannot be done and the new file does not already carry the value (a label the folder gives anyway).
bool CopyAttributes(const std::string& from, int toFd) {
    std::vector<std::string> names;
    if (!ReadNames([&](char* buffer, std::size_t size) { return listxattr(from.c_str(), buffer, size); },
                   names)) {
        return false;
    }
    for (const std::string& name : names) {
        std::string value;
        if (!ReadSized([&](char* buffer,
                           std::size_t size) { return getxattr(from.c_str(), name.c_str(), buffer, size); },
                       value)) {
            return false;
        }
        if (fsetxattr(toFd, name.c_str(), value.data(), value.size(), 0) != 0 &&
            !CarriesValue(toFd, name, value)) {
            return false;
        }
    }
    std::vector<std::string> carried;
    if (!ReadNames([&](char* buffer, std::size_t size) { return flistxattr(toFd, buffer, size); }, carried)) {
        return false;
    }
    for (const std::string& name : carried) {
        if (std::find(names.begin(), names.end(), name) == names.end() &&
            fremovexattr(toFd, name.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

// The new file gets the old one's owner and group; false where this user may not give them.
bool KeepOwnerAndGroup(int fd, const struct stat& original) {
    struct stat created {};
    if (fstat(fd, &created) != 0) {
        return false;
    }
    return (created.st_uid == original.st_uid && created.st_gid == original.st_gid) ||
           fchown(fd, original.st_uid, original.st_gid) == 0;
}

enum class Outcome { Replaced, InPlace, Failed };

// Writes a temporary file beside the target, flushes it and renames it over the target. InPlace
// when that cannot be done without taking the file from its owner or group or losing one of its
// extended attributes or flags, or the folder refuses new files.
Outcome WriteBesideAndRename(const std::string& target, const struct stat* original, std::string_view bytes,
                             std::string* error) {
    std::string temp = DirName(target) + "/." + BaseName(target) + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // A shared SDK whose folder this user may not write: the file itself may still be writable.
        if (original != nullptr && (errno == EACCES || errno == EPERM)) {
            return Outcome::InPlace;
        }
        SetError(error, "cannot create a file beside", target, errno);
        return Outcome::Failed;
    }
    auto discard = [&]() {
        close(fd);
        unlink(temp.c_str());
    };
    auto fail = [&](const char* what) {
        const int err = errno;
        discard();
        SetError(error, what, target, err);
        return Outcome::Failed;
    };
    // Before the content: some flags (no copy-on-write) can only be given to an empty file.
    if (original != nullptr && !CopyUserFlags(target, fd)) {
        discard();
        return Outcome::InPlace;
    }
    // The content first: a write by a user without the right to keep set-id bits clears them.
    if (!WriteAll(fd, bytes)) {
        return fail("cannot write the new content of");
    }
    if (original != nullptr && !KeepOwnerAndGroup(fd, *original)) {
        discard();
        return Outcome::InPlace;
    }
    // After the owner: a change of owner clears the set-id bits.
    const mode_t mode = original != nullptr ? (original->st_mode & 07777) : (0666 & ~CurrentUmask());
    if (fchmod(fd, mode) != 0) {
        return fail("cannot set the mode for");
    }
    if (original != nullptr && !CopyAttributes(target, fd)) {
        discard();
        return Outcome::InPlace;
    }
    if (fsync(fd) != 0) {
        return fail("cannot flush the new content of");
    }
    if (close(fd) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        SetError(error, "cannot write the new content of", target, err);
        return Outcome::Failed;
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        SetError(error, "cannot replace", target, err);
        return Outcome::Failed;
    }
    SyncDirectory(DirName(target));
    return Outcome::Replaced;
}

UnnamedFiles g_unnamedFiles = UnnamedFiles::Real;

int OpenUnnamed(const std::string& dir) {
    if (g_unnamedFiles == UnnamedFiles::Refused) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file open as fd its name: through /proc, or where /proc is absent through the
// descriptor itself (which needs a privilege on most kernels).
bool LinkUnnamed(int fd, const std::string& target) {
    const std::string self = (g_unnamedFiles == UnnamedFiles::NoProc ? "/nonexistent/proc" : "/proc") +
                             std::string("/self/fd/") + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    return errno == ENOENT && linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0;
}

// Where no unnamed file can be made or named, the file is made under its name and written there. Its
// space is reserved first; a failure cuts it to nothing, as the folder lets no name be removed.
bool CreateNamed(const std::string& target, std::string_view bytes, std::string* error) {
    const int fd = open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, "cannot create", target, errno);
        return false;
    }
    int result = 0;
    do {
        result = bytes.empty() ? 0 : fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size()));
    } while (result != 0 && errno == EINTR);
    const bool bReserved = result == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
    const bool bDone = bReserved && WriteAll(fd, bytes) && fsync(fd) == 0;
    const int err = errno;
    if (!bDone && ftruncate(fd, 0) == 0) {
        fsync(fd);
    }
    close(fd);
    if (!bDone) {
        SetError(error, "cannot create", target, err);
        return false;
    }
    SyncDirectory(DirName(target));
    return true;
}

// A new file in a folder that keeps every name: made without a name and named once it is whole, so
// that a failure leaves nothing behind, where the system allows; else made under its name.
bool CreateWhole(const std::string& target, std::string_view bytes, std::string* error) {
    const int fd = OpenUnnamed(DirName(target));
    if (fd < 0) {
        // Refused by the file system (EOPNOTSUPP) or the kernel (EISDIR); a folder that refuses new
        // files refuses this one too and says why.
        return CreateNamed(target, bytes, error);
    }
    if (!WriteAll(fd, bytes) || fsync(fd) != 0) {
        const int err = errno;
        close(fd);
        SetError(error, "cannot create", target, err);
        return false;
    }
    const bool bLinked = LinkUnnamed(fd, target);
    const int err = errno;
    close(fd);
    if (bLinked) {
        SyncDirectory(DirName(target));
        return true;
    }
    // No way to name it (no /proc, no privilege): made again under its name.
    if (err == ENOENT) {
        return CreateNamed(target, bytes, error);
    }
    SetError(error, "cannot create", target, err);
    return false;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error) {
    std::string reason;
    const int fd = OpenRegularFile(path, O_RDONLY, &reason);
    if (fd < 0) {
        SetErrorText(error, "cannot open", path, reason);
        return false;
    }
    std::string data;
    if (!ReadAll(fd, data)) {
        const int err = errno;
        close(fd);
        SetError(error, "cannot read", path, err);
        return false;
    }
    close(fd);
    out = std::move(data);
    return true;
}

void SetUnnamedFilesForTest(UnnamedFiles eAnswer) {
    g_unnamedFiles = eAnswer;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
    std::string target;
    if (!ResolveTarget(path, target, error)) {
        return false;
    }
    struct stat original {};
    const bool bExists = stat(target.c_str(), &original) == 0;
    if (bExists && !S_ISREG(original.st_mode)) {
        SetError(error, "not a regular file:", target, EINVAL);
        return false;
    }
    // Renaming over the file needs only the folder's rights: ask for the file's own, as an in-place
    // write would, so a read-only settings file stays untouched.
    if (bExists && access(target.c_str(), W_OK) != 0) {
        SetError(error, "no write permission for", target, errno);
        return false;
    }
    // A rename would cut this name loose from the file's other links, which must all see the change.
    // An append-only or immutable folder refuses the rename, and the removal of a file made beside.
    const bool bFolderKeepsNames = IsAppendOnlyOrImmutable(DirName(target));
    if (bExists && (original.st_nlink > 1 || bFolderKeepsNames)) {
        return WriteInPlace(target, bytes, error);
    }
    if (bFolderKeepsNames) {
        return CreateWhole(target, bytes, error);
    }
    switch (WriteBesideAndRename(target, bExists ? &original : nullptr, bytes, error)) {
        case Outcome::Replaced:
            return true;
        case Outcome::InPlace:
            return WriteInPlace(target, bytes, error);
        case Outcome::Failed:
            break;
    }
    return false;
}

}  // namespace platform
