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
    EXPECT_TRUE(pipe.TakeSignals().empty());
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(raise(SIGHUP), 0);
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

TEST(SignalsTest, WritingToAPipeWithoutReaderFailsInsteadOfKilling) {
    platform::IgnoreBrokenPipe();
    int arrFds[2];
    ASSERT_EQ(pipe(arrFds), 0);
    close(arrFds[0]);
    const char byte = 'x';
    errno = 0;
    EXPECT_EQ(write(arrFds[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(arrFds[1]);
}

}  // namespace
