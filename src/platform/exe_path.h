#pragma once
#include <string>

namespace platform {

// Absolute path of the running executable (/proc/self/exe), or the path a test set.
std::string GetExecutablePath();

// Tests place a fake executable path in a temporary tree; an empty path restores the real one.
void SetExecutablePathForTest(const std::string& path);

}  // namespace platform
