#pragma once
#include <string>
#include <string_view>

namespace platform {

// Reads a whole file. False (and a message in error) when it cannot be read or is not a regular file;
// a named pipe is refused, never waited on.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

// Replaces the file's content atomically: written beside the resolved path, fsync'ed, renamed over
// it, mode, owner, group, every extended attribute (ACLs) and the flags a user may set (chattr) kept.
// On a failure the original bytes stay, no temporary file is left, and error says why. A file with
// several links, one in a folder that refuses new files or is append-only or immutable, or one whose
// owner, group, an attribute or a flag this user cannot give a new file, is written in place instead:
// its old bytes read, space reserved, overwritten from the start, cut to length last; a failure after
// the first byte changed puts the old bytes back, and only where that fails too does error say that
// the file may be damaged. Where the file system cannot reserve space, only a content no longer than
// the old one is written in place. A file that is not writable itself is never replaced.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Tests: a file system or kernel that refuses unnamed files (O_TMPFILE), or a system without /proc.
enum class UnnamedFiles { Real, Refused, NoProc };
void SetUnnamedFilesForTest(UnnamedFiles eAnswer);

}  // namespace platform
