#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

namespace {

class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvanta-lock-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        m_path = pattern;
    }
    void TearDown() override { unlink(m_path.c_str()); }

    std::string m_path;
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
    platform::InstanceLock first;
    platform::InstanceLock second;
    ASSERT_TRUE(first.TryAcquire(m_path));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_FALSE(second.TryAcquire(m_path));
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_TRUE(second.TryAcquire(m_path));
}

TEST_F(InstanceLockTest, DestructorReleases) {
    {
        platform::InstanceLock held;
        ASSERT_TRUE(held.TryAcquire(m_path));
    }
    platform::InstanceLock next;
    EXPECT_TRUE(next.TryAcquire(m_path));
}

TEST_F(InstanceLockTest, MissingFileIsRefused) {
    platform::InstanceLock lock;
    EXPECT_FALSE(lock.TryAcquire(m_path + ".missing"));
}

// The SDK root is locked as a folder: nothing is created in it, and a folder the user may only read
// still takes the lock.
TEST_F(InstanceLockTest, ReadOnlyFolderIsLockedWithoutCreatingAFile) {
    char pattern[] = "/tmp/orvanta-lockdir-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    chmod(dir.c_str(), 0555);
    {
        platform::InstanceLock first;
        platform::InstanceLock second;
        ASSERT_TRUE(first.TryAcquire(dir));
        EXPECT_FALSE(second.TryAcquire(dir));
        first.Release();
        EXPECT_TRUE(second.TryAcquire(dir));
    }
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "the folder must stay empty";
}

// The holder takes the lock, starts a long-running child as the program would start a tool, reports
// the child's id and waits to be killed.
TEST_F(InstanceLockTest, FreeAfterTheHolderIsKilledEvenWithItsChildStillRunning) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(fds[0]);
        platform::InstanceLock lock;
        if (!lock.TryAcquire(m_path)) {
            _exit(3);
        }
        pid_t tool = 0;
        char arg0[] = "sleep";
        char arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        if (posix_spawn(&tool, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) {
            _exit(4);
        }
        if (write(fds[1], &tool, sizeof(tool)) != static_cast<ssize_t>(sizeof(tool))) {
            _exit(5);
        }
        for (;;) {
            pause();
        }
    }
    close(fds[1]);
    pid_t tool = 0;
    ASSERT_EQ(read(fds[0], &tool, sizeof(tool)), static_cast<ssize_t>(sizeof(tool)));
    close(fds[0]);

    platform::InstanceLock lock;
    EXPECT_FALSE(lock.TryAcquire(m_path));

    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(kill(tool, 0), 0) << "the tool should still run";
    EXPECT_TRUE(lock.TryAcquire(m_path));

    kill(tool, SIGKILL);
    waitpid(tool, &status, 0);
}

}  // namespace
