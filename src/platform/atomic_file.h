#pragma once
#include <string>
#include <string_view>

namespace platform {

// Reads a whole file. False (and a message in error) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

// Replaces the file's content atomically: written beside the resolved path, fsync'ed, renamed over
// it, mode, group and every extended attribute (ACLs) kept (and the owner, where this user may set
// it). On any failure the original bytes stay and error says why. A file with several links, one in a
// folder that refuses new files, or one whose group or an attribute this user cannot give a new file,
// is written in place instead: space reserved, overwritten from the start, cut to length last. Where
// the file system cannot reserve space, only a content no longer than the old one is written in place.
// A file that is not writable itself is never replaced.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace platform
