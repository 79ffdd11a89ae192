/*
 * Tests the display probes. CanConnectX11Display must fail for an empty name, a malformed name,
 * and a display number that has no socket or lock file. CanConnectWaylandDisplay is checked
 * against a real listening Unix socket created in a temporary tree. A bare display name is
 * resolved inside the runtime directory, while a full path is used as it stands.
 */
#include "platform/display_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/temp_tree.h"

namespace {

// A display number nobody serves: no X socket and no lock file for it.
std::string UnusedX11Display() {
    // Only numbers 150 to 249 are tried. A number counts as unused only when both its socket and
    // its lock file are absent.
    for (int n = 150; n < 250; ++n) {
        const std::string num = std::to_string(n);
        if (access(("/tmp/.X11-unix/X" + num).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + num + "-lock").c_str(), F_OK) != 0) {
            return ":" + num;
        }
    }
    // When every number in the range is taken, this falls back to the last number without checking
    // it.
    return ":249";
}

// Returns a socket bound at path and listening, or -1. The listen call lets a probe's connect
// succeed; binding alone would not.
int ListenOn(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path whose length equals the array size is
    // refused rather than cut short.
    if (path.size() >= sizeof(address.sun_path)) {
        close(fd);
        return -1;
    }
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(DisplayProbeTest, NoX11DisplayWithoutNameOrServer) {
    EXPECT_FALSE(platform::CanConnectX11Display(""));
    // A stale DISPLAY, as an old ssh session leaves behind.
    EXPECT_FALSE(platform::CanConnectX11Display(UnusedX11Display()));
    EXPECT_FALSE(platform::CanConnectX11Display("not a display"));
}

TEST(DisplayProbeTest, WaylandSocketIsFoundByNameOrPath) {
    testsupport::TempTree tree(testsupport::kSocketFolderMax);
    const int fd = ListenOn(tree.Path("wayland-7"));
    ASSERT_GE(fd, 0);
    struct Case {
        std::string display;
        std::string runtimeDir;
        bool reachable;
    };
    // A bare name is found only with a runtime directory, while a full path needs none. Another
    // name, or an empty display, is never reachable.
    const Case cases[] = {
        {"wayland-7", tree.Root(), true},  {tree.Path("wayland-7"), "", true},
        {"wayland-8", tree.Root(), false}, {"wayland-7", "", false},
        {"", tree.Root(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::CanConnectWaylandDisplay(c.display, c.runtimeDir), c.reachable)
            << c.display << " in " << c.runtimeDir;
    }
    close(fd);
}

}  // namespace
