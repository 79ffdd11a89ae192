/*
 * Answers the running executable's path from /proc/self/exe, or the override a test has set, which
 * a mutex guards.
 */
#include "platform/exe_path.h"

#include <limits.h>
#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

std::mutex g_mutexOverride;
std::string g_strOverride;

}  // namespace

std::string GetExecutablePath() {
    {
        std::lock_guard<std::mutex> lock(g_mutexOverride);
        if (!g_strOverride.empty()) {
            return g_strOverride;
        }
    }
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t len = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (len <= 0) {
        return std::string();
    }
    return std::string(buffer, static_cast<std::size_t>(len));
}

void SetExecutablePathForTest(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutexOverride);
    g_strOverride = path;
}

}  // namespace platform
