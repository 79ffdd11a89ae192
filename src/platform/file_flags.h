#pragma once
// The flags chattr sets on files and folders: append-only, immutable, no dump, no atime updates...
#include <string>

namespace platform {

// Whether the file or folder at path is append-only or immutable. A folder so marked keeps every name
// it has: nothing in it may be renamed over or removed. False where the file system does not say.
bool IsAppendOnlyOrImmutable(const std::string& path);

// Gives the file open as toFd exactly those flags of the file at from that a user may set (no dump,
// no atime updates, synchronous writes...). False where one of them cannot be given or from's cannot
// be read; true where the file system keeps no flags.
bool CopyUserFlags(const std::string& from, int toFd);

}  // namespace platform
