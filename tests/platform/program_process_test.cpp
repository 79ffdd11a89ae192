#include "platform/program_process.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/child_exit_signal.h"
#include "platform/process.h"

namespace {

using platform::ProgramProcess;

// SIGCHLD has a handler now: a wait it cuts short is taken up again.
bool WaitReadable(int nFd) {
    pollfd p{nFd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, 10000);
    } while (r < 0 && errno == EINTR);
    return r == 1;
}

struct EndCase {
    const char* pszName;
    std::vector<std::string> vecArgv;
    int nExitCode;
};

class ProgramProcessEndTest : public ::testing::TestWithParam<EndCase> {};

// The orphan reaper runs whenever a child ends; it must leave the helper to its watcher, or the
// exit code that tells of a failed open is lost.
TEST_P(ProgramProcessEndTest, ExitCodeReachesTheWatcherPastTheOrphanReaper) {
    const EndCase& c = GetParam();
    ProgramProcess helper;
    std::string strError;
    ASSERT_TRUE(helper.Start(c.vecArgv, &strError)) << strError;
    ASSERT_TRUE(WaitReadable(helper.ExitFd()));
    platform::ReapAdoptedOrphans();
    int nExitCode = -2;
    ASSERT_TRUE(helper.TryCollect(nExitCode));
    EXPECT_EQ(nExitCode, c.nExitCode);
    EXPECT_EQ(helper.ExitFd(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramProcessEndTest,
    ::testing::Values(
        EndCase{"exit_code", {"sh", "-c", "exit 4"}, 4},
        EndCase{"killed", {"sh", "-c", "kill -9 $$"}, 128 + 9},
        // 10: the argument was changed on its way.
        EndCase{"argument_as_it_stands",
                {"sh", "-c", R"sh(test "$#" = 1 && test "$1" = 'a b;$(exit 1) "q' || exit 10)sh", "sh",
                 R"sh(a b;$(exit 1) "q)sh"},
                0},
        // 11: it shares our session; 12: standard output is not /dev/null; 13: standard input neither.
        EndCase{"own_session_quiet_stdio",
                {"sh", "-c",
                 R"sh(test "$(cut -d' ' -f6 /proc/$$/stat)" = "$$" || exit 11
                      test "$(readlink /proc/$$/fd/1)" = /dev/null || exit 12
                      test "$(readlink /proc/$$/fd/0)" = /dev/null || exit 13)sh"},
                0}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(ProgramProcessTest, MissingProgramIsAStartFailure) {
    ProgramProcess helper;
    std::string strError;
    EXPECT_FALSE(helper.Start({"orvanta-no-such-opener"}, &strError));
    EXPECT_NE(strError.find("orvanta-no-such-opener"), std::string::npos) << strError;
    EXPECT_EQ(helper.ExitFd(), -1);
}

TEST(ChildExitSignalTest, AnEndedChildWakesTheWatcher) {
    platform::ChildExitWatch watch;
    const int nFd = watch.Fd();
    ASSERT_GE(nFd, 0);
    watch.Drain();
    ProgramProcess helper;
    ASSERT_TRUE(helper.Start({"sh", "-c", "exit 0"}));
    EXPECT_TRUE(WaitReadable(nFd));
    watch.Drain();
    pollfd p{nFd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "drained";
    int nExitCode = -1;
    ASSERT_TRUE(WaitReadable(helper.ExitFd()));
    EXPECT_TRUE(helper.TryCollect(nExitCode));
}

}  // namespace
