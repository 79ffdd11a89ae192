#pragma once
// The flags chattr sets on files and folders: append-only, immutable, no dump, no atime updates...
#include <string>

namespace platform {

// Whether the file or folder at path is append-only or immutable. A folder so marked keeps every name
// it has: nothing in it may be renamed over or removed. Asked with statx, and with FS_IOC_GETFLAGS
// where statx fails (older kernels, seccomp profiles) or does not report these bits (some file
// systems). False where neither says.
bool IsAppendOnlyOrImmutable(const std::string& path);

// Tests: statx answered as an older kernel does (it fails with ENOSYS) or as a file system that does
// not report the append-only and immutable bits does.
enum class StatxAnswer { Real, NoSyscall, NoAttributeBits };
void SetStatxAnswerForTest(StatxAnswer answer);

// Gives the file open as toFd exactly those flags of the file at from that a user may set (no dump,
// no atime updates, synchronous writes...). False where one of them cannot be given or from's cannot
// be read; true where the file system keeps no flags.
bool CopyUserFlags(const std::string& from, int toFd);

}  // namespace platform
