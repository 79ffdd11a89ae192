#pragma once
#include <string>
#include <string_view>

namespace platform {

// Reads a whole file. False (and a message in error) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

// Replaces the file's content atomically: written beside the resolved path, fsync'ed, renamed over
// it, file mode kept. On any failure the original bytes stay and error says why.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace platform
