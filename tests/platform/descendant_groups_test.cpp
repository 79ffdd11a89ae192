// The last resort of an end that cannot wait: every build command's group goes, a desktop helper
// (a session of its own, what it opened belongs to the user) stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/program_process.h"

namespace {

using namespace std::chrono_literals;

bool IsAlive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool WaitUntilGone(pid_t pid) {
    for (const auto deadline = std::chrono::steady_clock::now() + 10s; IsAlive(pid);) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The first line the command prints: a pid.
pid_t ReadPid(platform::ChildProcess& child) {
    std::string out;
    char buffer[64];
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
        if (child.Wait(100) & platform::ChildProcess::kOutput) {
            const long n = child.ReadOutput(buffer, sizeof(buffer));
            if (n > 0) {
                out.append(buffer, static_cast<size_t>(n));
            }
        }
    }
    return out.find('\n') == std::string::npos ? -1 : static_cast<pid_t>(std::stol(out));
}

TEST(SignalDescendantGroupsTest, EndsEveryCommandGroupButNotADesktopHelper) {
    platform::ChildProcess command;
    // A tool in the background as well: the group, not the shell, is what goes.
    ASSERT_TRUE(command.Start("sleep 600 & echo $!; exec sleep 600", "/", {"PATH=/usr/bin:/bin"}));
    const pid_t tool = ReadPid(command);
    ASSERT_GT(tool, 0);
    platform::ProgramProcess helper;
    ASSERT_TRUE(helper.Start({"sleep", "600"}));

    platform::SignalDescendantGroups(platform::GroupSignal::Kill);

    EXPECT_TRUE(WaitUntilGone(command.Pid()));
    EXPECT_TRUE(WaitUntilGone(tool));
    int nExitCode = 0;
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(helper.TryCollect(nExitCode)) << "the desktop helper was ended: " << nExitCode;
    syscall(SYS_pidfd_send_signal, helper.ExitFd(), SIGKILL, nullptr, 0);
    command.Reap();
}

}  // namespace
