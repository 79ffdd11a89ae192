/*
 * Checks the close-signal pipe that Open sets up. While it is open, each SIGTERM, SIGINT or SIGHUP
 * the process raises comes back from TakeSignals in the order raised, once each. When the pipe
 * goes, each of these signals gets back the handling it had before Open, so an ignore inherited
 * from the parent survives. A signal already pending while blocked is still taken up by Open, and
 * IgnoreBrokenPipe makes a write to a pipe with no reader fail with EPIPE.
 */
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

TEST(SignalsTest, CloseSignalsArriveOnThePipeInOrder) {
    platform::CloseSignalPipe pipe;
    ASSERT_TRUE(pipe.Open());
    EXPECT_GE(pipe.ReadFd(), 0);
    // An empty list right after Open shows that TakeSignals returns at once when nothing came, and
    // that Open queues no signal of its own.
    EXPECT_TRUE(pipe.TakeSignals().empty());
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(raise(SIGHUP), 0);
    // SIGTERM a second time: each raise is handled before the next, so the repeat is expected as
    // its own entry, not merged with the first.
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(pipe.TakeSignals(), (std::vector<int>{SIGTERM, SIGINT, SIGHUP, SIGTERM}));
    EXPECT_TRUE(pipe.TakeSignals().empty());
}

TEST(SignalsTest, DefaultDispositionsComeBackWhenThePipeGoes) {
    {
        platform::CloseSignalPipe pipe;
        ASSERT_TRUE(pipe.Open());
    }
    struct sigaction action {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    ASSERT_EQ(sigaction(SIGINT, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

// Started under nohup: the hang-up stays ignored, also once the pipe is gone.
TEST(SignalsTest, SignalIgnoredBeforeOpenStaysIgnored) {
    // Ignored before Open, as under nohup, so Open finds SIG_IGN. It is reset at the end so later
    // tests start from the default.
    signal(SIGHUP, SIG_IGN);
    {
        platform::CloseSignalPipe pipe;
        ASSERT_TRUE(pipe.Open());
        ASSERT_EQ(raise(SIGHUP), 0);
        EXPECT_TRUE(pipe.TakeSignals().empty());
    }
    struct sigaction action {};
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
    signal(SIGHUP, SIG_DFL);
}

// A signal sent before the program could handle it (blocked by the parent) is not lost.
TEST(SignalsTest, SignalBlockedBeforeOpenArrivesOnThePipe) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // Blocked, the raised SIGTERM stays pending instead of being delivered, and Open is expected
    // to let it through to the pipe.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &set, nullptr), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    platform::CloseSignalPipe pipe;
    ASSERT_TRUE(pipe.Open());
    EXPECT_EQ(pipe.TakeSignals(), std::vector<int>{SIGTERM});
}

TEST(SignalsTest, WritingToAPipeWithoutReaderFailsInsteadOfKilling) {
    platform::IgnoreBrokenPipe();
    int arrFds[2];
    ASSERT_EQ(pipe(arrFds), 0);
    close(arrFds[0]);
    const char byte = 'x';
    // Cleared so the EPIPE check reads what this write left, not an older error.
    errno = 0;
    EXPECT_EQ(write(arrFds[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(arrFds[1]);
}

}  // namespace
