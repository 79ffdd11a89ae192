#include "platform/instance_lock.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_tree.h"

extern char** environ;

namespace {

using platform::InstanceLock;
using platform::LockState;

// What the injected lock call does: fail with this errno, or, while interruptions are left, be
// interrupted and then lock for real.
int g_nLockErrno = 0;
int g_nInterruptions = 0;

int InjectedLock(int fd, int operation) {
    if (g_nInterruptions > 0) {
        --g_nInterruptions;
        errno = EINTR;
        return -1;
    }
    if (g_nLockErrno != 0) {
        errno = g_nLockErrno;
        return -1;
    }
    return flock(fd, operation);
}

std::string StandInName(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return "orvanta-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock";
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_path = m_tree.Path("orvanta");
        m_tree.Write("orvanta", "");
        m_run = m_tree.Path("run");
        m_tmp = m_tree.Path("tmp");
        ASSERT_EQ(mkdir(m_run.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(m_tmp.c_str(), 01777), 0);
        chmod(m_tmp.c_str(), 01777);
        if (const char* pszOld = std::getenv("XDG_RUNTIME_DIR")) {
            m_oldRuntime = pszOld;
        }
        setenv("XDG_RUNTIME_DIR", m_run.c_str(), 1);
        g_nLockErrno = 0;
        g_nInterruptions = 0;
    }
    void TearDown() override {
        if (m_oldRuntime) {
            setenv("XDG_RUNTIME_DIR", m_oldRuntime->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    // The fallback folder of this user.
    std::string UserTmpDir() const { return m_tmp + "/orvanta-" + std::to_string(geteuid()); }

    testsupport::TempTree m_tree;
    std::string m_path;
    std::string m_run;
    std::string m_tmp;
    std::optional<std::string> m_oldRuntime;
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
    InstanceLock first(nullptr, m_tmp);
    InstanceLock second(nullptr, m_tmp);
    ASSERT_EQ(first.TryAcquire(m_path), LockState::Acquired);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(first.GetLockPath(), m_path) << "a file system that locks needs no stand-in";
    EXPECT_EQ(second.TryAcquire(m_path), LockState::HeldByOther);
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_EQ(second.TryAcquire(m_path), LockState::Acquired);
}

TEST_F(InstanceLockTest, DestructorReleases) {
    {
        InstanceLock held(nullptr, m_tmp);
        ASSERT_EQ(held.TryAcquire(m_path), LockState::Acquired);
    }
    InstanceLock next(nullptr, m_tmp);
    EXPECT_EQ(next.TryAcquire(m_path), LockState::Acquired);
}

TEST_F(InstanceLockTest, MissingFileFailsWithItsReason) {
    InstanceLock lock(nullptr, m_tmp);
    EXPECT_EQ(lock.TryAcquire(m_path + ".missing"), LockState::Failed);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_NE(lock.GetError().find("cannot open " + m_path + ".missing: No such file or directory"),
              std::string::npos)
        << lock.GetError();
}

// The SDK root is locked as a folder: nothing is created in it, and a folder the user may only read
// still takes the lock.
TEST_F(InstanceLockTest, ReadOnlyFolderIsLockedWithoutCreatingAFile) {
    const std::string dir = m_tree.Path("sdk");
    ASSERT_EQ(mkdir(dir.c_str(), 0555), 0);
    {
        InstanceLock first(nullptr, m_tmp);
        InstanceLock second(nullptr, m_tmp);
        ASSERT_EQ(first.TryAcquire(dir), LockState::Acquired);
        EXPECT_EQ(second.TryAcquire(dir), LockState::HeldByOther);
        first.Release();
        EXPECT_EQ(second.TryAcquire(dir), LockState::Acquired);
    }
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "the folder must stay empty";
}

// A lock call interrupted by a signal is made again, on the file itself.
TEST_F(InstanceLockTest, InterruptedLockIsRetried) {
    g_nInterruptions = 2;
    InstanceLock lock(InjectedLock, m_tmp);
    EXPECT_EQ(lock.TryAcquire(m_path), LockState::Acquired);
    EXPECT_EQ(lock.GetLockPath(), m_path);
}

// NFS refuses an exclusive flock on a read-only descriptor (EBADF) or has no lock manager (ENOLCK);
// other file systems have no lock at all. None of that is another instance: a per-user lock in
// <tmp>/orvanta-<uid>, named by the file's device and inode, stands in and still keeps a second one out.
class NoFileLockTest : public InstanceLockTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoFileLockTest, PerUserLockStandsInAndRefusesASecondHolder) {
    g_nLockErrno = GetParam();
    const std::string dir = m_tree.Path("sdk");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (const std::string& path : {m_path, dir}) {
        InstanceLock first(InjectedLock, m_tmp);
        InstanceLock second(InjectedLock, m_tmp);
        ASSERT_EQ(first.TryAcquire(path), LockState::Acquired) << first.GetError();
        EXPECT_EQ(first.GetLockPath(), UserTmpDir() + "/" + StandInName(path));
        EXPECT_EQ(second.TryAcquire(path), LockState::HeldByOther);
        first.Release();
        EXPECT_EQ(second.TryAcquire(path), LockState::Acquired);
    }
}

INSTANTIATE_TEST_SUITE_P(Errno, NoFileLockTest, ::testing::Values(ENOLCK, EBADF, EOPNOTSUPP, EINVAL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(strerrorname_np(info.param));
                         });

// A program the user may only run (mode 0711) cannot be opened for reading; it is locked by its
// device and inode instead.
TEST_F(InstanceLockTest, ExecutableTheUserMayNotReadTakesThePerUserLock) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the lock as a user who may not read the file";
    }
    ASSERT_EQ(chmod(m_path.c_str(), 0711), 0);
    const std::string strExpected = m_tmp + "/orvanta-65534/" + StandInName(m_path);
    const std::optional<bool> ok = testsupport::RunUnprivileged([&] {
        InstanceLock first(nullptr, m_tmp);
        InstanceLock second(nullptr, m_tmp);
        return first.TryAcquire(m_path) == LockState::Acquired && first.GetLockPath() == strExpected &&
               second.TryAcquire(m_path) == LockState::HeldByOther;
    });
    ASSERT_TRUE(ok.has_value()) << "could not drop root's rights";
    EXPECT_TRUE(*ok);
    EXPECT_EQ(ModeOf(strExpected), 0600u);
}

// A desktop session has a private runtime folder, a cron job none, a broken session one that is not
// private: whatever the runtime folder, the stand-in is one file in <tmp>/orvanta-<uid>, made private
// to the user, and a copy started from one environment keeps out a copy started from another.
struct RuntimeCase {
    const char* pszName;
    const char* pszRuntime;  // made in the tree unless absolute; nullptr: unset
    mode_t mode;             // of that folder
    bool bOtherOwner;        // that folder belongs to another user (needs root)
};

class RuntimeDirTest : public InstanceLockTest, public ::testing::WithParamInterface<RuntimeCase> {};

TEST_P(RuntimeDirTest, StandInIsTheSameFileInTmp) {
    const RuntimeCase& c = GetParam();
    if (c.bOtherOwner && geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    unsetenv("XDG_RUNTIME_DIR");
    if (c.pszRuntime != nullptr && c.pszRuntime[0] == '/') {
        setenv("XDG_RUNTIME_DIR", c.pszRuntime, 1);
    } else if (c.pszRuntime != nullptr) {
        const std::string dir = m_tree.Path(c.pszRuntime);
        ASSERT_EQ(mkdir(dir.c_str(), c.mode), 0);
        chmod(dir.c_str(), c.mode);
        if (c.bOtherOwner) {
            ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        }
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    g_nLockErrno = ENOLCK;
    InstanceLock lock(InjectedLock, m_tmp);
    ASSERT_EQ(lock.TryAcquire(m_path), LockState::Acquired) << lock.GetError();
    EXPECT_EQ(lock.GetLockPath(), UserTmpDir() + "/" + StandInName(m_path));
    EXPECT_EQ(ModeOf(UserTmpDir()), 0700u);

    for (const char* pszOther : {static_cast<const char*>(nullptr), m_run.c_str()}) {
        if (pszOther == nullptr) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", pszOther, 1);
        }
        InstanceLock other(InjectedLock, m_tmp);
        EXPECT_EQ(other.TryAcquire(m_path), LockState::HeldByOther)
            << "runtime folder " << (pszOther != nullptr ? pszOther : "unset") << ": " << other.GetLockPath();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RuntimeDirTest,
                         ::testing::Values(RuntimeCase{"private", "run_private", 0700, false},
                                           RuntimeCase{"unset", nullptr, 0, false},
                                           RuntimeCase{"missing", "/nonexistent/run", 0, false},
                                           RuntimeCase{"writable_by_others", "shared", 0777, false},
                                           RuntimeCase{"of_another_user", "theirs", 0700, true}),
                         [](const ::testing::TestParamInfo<RuntimeCase>& info) {
                             return std::string(info.param.pszName);
                         });

TEST_F(InstanceLockTest, OwnFallbackFolderWithLooseModeIsMadePrivate) {
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(mkdir(UserTmpDir().c_str(), 0755), 0);
    chmod(UserTmpDir().c_str(), 0755);
    g_nLockErrno = ENOLCK;
    InstanceLock lock(InjectedLock, m_tmp);
    ASSERT_EQ(lock.TryAcquire(m_path), LockState::Acquired) << lock.GetError();
    EXPECT_EQ(ModeOf(UserTmpDir()), 0700u);
}

// A fallback folder that another user planted (a folder of theirs, or a symlink) is not used: the
// lock fails and says why, with the reason the file itself could not be locked.
struct PlantedCase {
    const char* pszName;
    bool bSymlink;  // else a folder of another user (needs root)
    const char* pszText;
};

class PlantedFolderTest : public InstanceLockTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedFolderTest, IsRefusedWithBothReasons) {
    const PlantedCase& c = GetParam();
    if (!c.bSymlink && geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    unsetenv("XDG_RUNTIME_DIR");
    if (c.bSymlink) {
        ASSERT_EQ(symlink(m_run.c_str(), UserTmpDir().c_str()), 0);
    } else {
        ASSERT_EQ(mkdir(UserTmpDir().c_str(), 0700), 0);
        ASSERT_EQ(chown(UserTmpDir().c_str(), 65534, 65534), 0);
    }
    g_nLockErrno = ENOLCK;
    InstanceLock lock(InjectedLock, m_tmp);
    EXPECT_EQ(lock.TryAcquire(m_path), LockState::Failed);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_NE(lock.GetError().find("cannot lock " + m_path + ": No locks available"), std::string::npos)
        << lock.GetError();
    EXPECT_NE(lock.GetError().find(UserTmpDir() + c.pszText), std::string::npos) << lock.GetError();

    // A copy that locks the file itself still runs; one that needs the stand-in stays refused.
    InstanceLock own(nullptr, m_tmp);
    EXPECT_EQ(own.TryAcquire(m_path), LockState::Acquired) << own.GetError();
    EXPECT_EQ(lock.TryAcquire(m_path), LockState::Failed);
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedFolderTest,
                         ::testing::Values(PlantedCase{"symlink", true, ": Not a directory"},
                                           PlantedCase{"of_another_user", false, " belongs to another user"}),
                         [](const ::testing::TestParamInfo<PlantedCase>& info) {
                             return std::string(info.param.pszName);
                         });

// One user's copies started from sessions with different groups: the SDK root is open only to its
// group, so the copy in that group locks it itself and the copy without it cannot and takes the
// stand-in. Rows: real group sets on a folder of mode 0771 (needs root), or a lock call that refuses
// one of the two; either copy holding first. The second is refused.
struct GroupsCase {
    const char* pszName;
    bool bRealGroups;
    bool bMemberFirst;
};

void PrintTo(const GroupsCase& c, std::ostream* os) {
    *os << c.pszName;
}

class GroupsTest : public InstanceLockTest, public ::testing::WithParamInterface<GroupsCase> {
  protected:
    struct Holder {
        pid_t pid = -1;
        int release = -1;  // closing it ends the holder
        char state = -1;   // the LockState it got
    };

    // Takes the lock on path in a child process, as uid 65534 with or without the group for real
    // group sets, and keeps it until release is closed.
    Holder Hold(const std::string& path, bool bMember, gid_t team) {
        int report[2];
        int release[2];
        Holder holder;
        if (pipe(report) != 0 || pipe(release) != 0) {
            return holder;
        }
        holder.pid = fork();
        if (holder.pid == 0) {
            close(report[0]);
            close(release[1]);
            if (GetParam().bRealGroups &&
                (setgroups(bMember ? 1 : 0, &team) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
                _exit(3);
            }
            g_nLockErrno = GetParam().bRealGroups || bMember ? 0 : EBADF;
            InstanceLock lock(InjectedLock, m_tmp);
            const char state = static_cast<char>(lock.TryAcquire(path));
            char c = 0;
            if (write(report[1], &state, 1) != 1 || read(release[0], &c, 1) != 0) {
                _exit(4);
            }
            _exit(0);
        }
        close(report[1]);
        close(release[0]);
        if (read(report[0], &holder.state, 1) != 1) {
            holder.state = -1;
        }
        close(report[0]);
        holder.release = release[1];
        return holder;
    }

    static void End(const Holder& holder) {
        close(holder.release);
        waitpid(holder.pid, nullptr, 0);
    }
};

TEST_P(GroupsTest, SecondCopyIsRefusedWhicheverLocksTheFolderItself) {
    const GroupsCase& c = GetParam();
    if (c.bRealGroups && geteuid() != 0) {
        GTEST_SKIP() << "needs root to run one user with two group sets";
    }
    gid_t team = 54321;
    while (getgrgid(team) != nullptr) {
        ++team;
    }
    const std::string dir = m_tree.Path("sdk");
    ASSERT_EQ(mkdir(dir.c_str(), 0771), 0);
    if (c.bRealGroups) {
        ASSERT_EQ(chown(dir.c_str(), 0, team), 0);
    }
    const Holder first = Hold(dir, c.bMemberFirst, team);
    EXPECT_EQ(first.state, static_cast<char>(LockState::Acquired));
    const Holder second = Hold(dir, !c.bMemberFirst, team);
    EXPECT_EQ(second.state, static_cast<char>(LockState::HeldByOther));
    End(second);
    End(first);
}

INSTANTIATE_TEST_SUITE_P(Table, GroupsTest,
                         ::testing::Values(GroupsCase{"refused_lock_member_first", false, true},
                                           GroupsCase{"refused_lock_member_second", false, false},
                                           GroupsCase{"group_sets_member_first", true, true},
                                           GroupsCase{"group_sets_member_second", true, false}),
                         [](const ::testing::TestParamInfo<GroupsCase>& info) {
                             return std::string(info.param.pszName);
                         });

// The holder takes the lock, starts a long-running child as the program would start a tool, reports
// the child's id and waits to be killed. Rows: the file locks itself (the stand-in is taken beside it),
// the file cannot be locked (the stand-in alone).
class HolderKilledTest : public InstanceLockTest, public ::testing::WithParamInterface<int> {};

TEST_P(HolderKilledTest, FreeAfterTheHolderIsKilledEvenWithItsChildStillRunning) {
    g_nLockErrno = GetParam();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(fds[0]);
        InstanceLock lock(InjectedLock, m_tmp);
        if (lock.TryAcquire(m_path) != LockState::Acquired) {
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

    InstanceLock lock(InjectedLock, m_tmp);
    EXPECT_EQ(lock.TryAcquire(m_path), LockState::HeldByOther);

    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(kill(tool, 0), 0) << "the tool should still run";
    // The tool's exec drops its copy of the descriptor only as it first returns to user space, which
    // may come a little after the holder has been reaped; a tool that kept it would hold the lock
    // for its whole 30 s.
    LockState state = lock.TryAcquire(m_path);
    for (int i = 0; i < 1000 && state == LockState::HeldByOther; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = lock.TryAcquire(m_path);
    }
    EXPECT_EQ(state, LockState::Acquired) << lock.GetError();

    kill(tool, SIGKILL);
    waitpid(tool, &status, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HolderKilledTest, ::testing::Values(0, ENOLCK),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "itself" : "stand_in");
                         });

}  // namespace
