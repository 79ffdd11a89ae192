// The tests' private X servers, as several test programs start them at the same time: each server's
// display is its own and stays served when the others end.
#include "support/x_display.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(XvfbServer, ServersStartedAtOnceHaveDisplaysOfTheirOwn) {
    constexpr std::size_t kServers = 6;
    std::vector<std::unique_ptr<testsupport::XvfbServer>> servers(kServers);
    {
        std::vector<std::jthread> starters;
        for (auto& pServer : servers) {
            starters.emplace_back([&pServer] { pServer = std::make_unique<testsupport::XvfbServer>(); });
        }
    }
    std::set<std::string> displays;
    for (const auto& pServer : servers) {
        ASSERT_TRUE(pServer->IsRunning()) << "Xvfb (Debian package xvfb) could not be started";
        displays.insert(pServer->Display());
    }
    EXPECT_EQ(displays.size(), kServers);

    // Whichever ends first, the last one's display is still there.
    for (std::size_t i = 0; i + 1 < kServers; ++i) {
        servers[i]->Stop();
    }
    EXPECT_TRUE(testsupport::XClient(servers.back()->Display()).IsConnected()) << servers.back()->Display();
}

}  // namespace
