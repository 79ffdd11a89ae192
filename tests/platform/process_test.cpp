/*
 * Tests for starting shell commands through ChildProcess and for the process-table helpers that
 * read, signal and collect processes. Most tests follow the same flow: Start a command, poll Wait
 * and ReadOutput until the output pipe closes, then Reap the child. Some tests change the
 * program's own environment, signal state or subreaper status and undo these where the test
 * restores them. Two tests call BecomeChildSubreaper so that grandchildren orphaned by their shell
 * come back to this process, where ReapAdoptedOrphans can collect them.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ChildProcess;

// HOME is left out, so the shell expands ${HOME-unset} to "unset". The space in the probe value
// checks that each entry reaches the child whole and is not split.
const std::vector<std::string> kEnv{"PATH=/usr/bin:/bin", "ORVANTA_PROBE=a b"};

// Waits in 50 ms slices and reads only when Wait reports kOutput. It stops when the pipe closes or
// the deadline passes, so a hung child gives partial output instead of blocking the test.
std::string ReadAll(ChildProcess& child, std::chrono::milliseconds timeout = 5s) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (child.IsPipeOpen() && std::chrono::steady_clock::now() < deadline) {
        if (child.Wait(50) & ChildProcess::kOutput) {
            long n = child.ReadOutput(buffer, sizeof(buffer));
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    return out;
}

// Start and Reap are non-fatal expectations, so a failed start still lets the test go on and
// compare the output, which is then likely empty.
std::string RunShell(const std::string& command, const std::vector<std::string>& env = kEnv,
                     const std::string& dir = "/") {
    ChildProcess child;
    std::string error;
    EXPECT_TRUE(child.Start(command, dir, env, &error)) << error;
    std::string out = ReadAll(child);
    EXPECT_TRUE(child.Reap());
    return out;
}

// The predicate is checked before the clock, so one that is already true returns at once. After
// that it polls every 2 ms and gives false only once the deadline has passed with the predicate
// still false.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
    for (auto deadline = std::chrono::steady_clock::now() + timeout; !pred();) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A pid counts as gone only when its entry cannot be read. A zombie that has not been collected
// still has one, as the orphan test relies on.
bool Gone(pid_t pid) {
    platform::ProcessEntry entry;
    return !platform::ReadProcessEntry(pid, entry);
}

TEST(ChildProcess, RunsTheShellInTheDirectoryWithExactlyTheEnvironment) {
    // The space in the folder name checks that the directory is entered as one path.
    const fs::path dir = fs::temp_directory_path() / ("orvanta proc " + std::to_string(getpid()));
    fs::create_directories(dir);
    EXPECT_EQ(RunShell("pwd; printf '%s|%s\\n' \"$ORVANTA_PROBE\" \"${HOME-unset}\"", kEnv, dir.string()),
              dir.string() + "\na b|unset\n");
    fs::remove(dir);
}

TEST(ChildProcess, AnEmptyEnvironmentBlockInheritsTheProgramsOwn) {
    setenv("ORVANTA_INHERITED", "yes", 1);
    EXPECT_EQ(RunShell("echo \"$ORVANTA_INHERITED\"", {}), "yes\n");
    unsetenv("ORVANTA_INHERITED");
}

TEST(ChildProcess, OwnGroupNullInputAndOnePipeForBothStreams) {
    ChildProcess child;
    // readlink on the shell's fd 0 shows where standard input points. err comes before out because
    // both streams share one pipe, in the order they were written.
    ASSERT_TRUE(child.Start("readlink /proc/$$/fd/0; echo err >&2; echo out", "/", kEnv));
    EXPECT_EQ(getpgid(child.Pid()), child.Pid());
    EXPECT_EQ(ReadAll(child), "/dev/null\nerr\nout\n");
    EXPECT_TRUE(child.Reap());
}

TEST(ChildProcess, InheritsNoOtherDescriptor) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // deliberately without O_CLOEXEC
    const std::string fd = std::to_string(fds[1]);
    // The write end was made without close-on-exec, so "closed" can only come from the child
    // closing the extra descriptors itself.
    EXPECT_EQ(RunShell("[ -e /proc/$$/fd/" + fd + " ] && echo leaked || echo closed"), "closed\n");
    close(fds[0]);
    close(fds[1]);
}

TEST(ChildProcess, StartsWithDefaultDispositionsAndAnEmptyMask) {
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGINT, &ignore, &saved), 0);
    sigset_t block;
    sigset_t savedMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &savedMask), 0);

    // Read by the shell itself: while a child runs, the shell blocks every signal in its wait.
    const std::string out = RunShell(
        "while read -r k v; do case $k in SigIgn:|SigBlk:) echo \"$k $v\";; esac; done < /proc/$$/status");

    // Both are restored before any assertion, so a failing check cannot leave this process
    // ignoring SIGINT or blocking SIGUSR1.
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    sigaction(SIGINT, &saved, nullptr);
    for (const char* key : {"SigIgn:", "SigBlk:"}) {
        auto pos = out.find(key);
        ASSERT_NE(pos, std::string::npos) << out;
        // The masks are hex, with signal n at bit n-1. For example, SIGINT (2) is 0x2.
        unsigned long long mask = std::strtoull(out.c_str() + pos + std::strlen(key), nullptr, 16);
        EXPECT_EQ(mask & (1ull << (SIGINT - 1)), 0u) << key;
        EXPECT_EQ(mask & (1ull << (SIGUSR1 - 1)), 0u) << key;
    }
}

TEST(ChildProcess, ADirectoryThatCannotBeEnteredIsAStartFailure) {
    const fs::path base = fs::temp_directory_path() / ("orvanta_proc_dirs_" + std::to_string(getpid()));
    fs::create_directories(base / "locked");
    std::ofstream(base / "file") << "x";
    fs::permissions(base / "locked", fs::perms::none);
    // A missing path and a regular file fail for everyone. The unreadable folder is tested only
    // without root.
    std::vector<fs::path> dirs{base / "missing", base / "file"};
    if (geteuid() != 0) {  // root enters any directory
        dirs.push_back(base / "locked");
    }
    for (const fs::path& dir : dirs) {
        ChildProcess child;
        std::string error;
        EXPECT_FALSE(child.Start("echo ran > " + (base / "ran").string(), dir.string(), kEnv, &error)) << dir;
        EXPECT_NE(error.find(dir.string()), std::string::npos) << error;
        EXPECT_EQ(child.Pid(), -1);
    }
    // No start ran the command, so each failure was caught before the shell ran.
    EXPECT_FALSE(fs::exists(base / "ran"));
    fs::permissions(base / "locked", fs::perms::owner_all);
    fs::remove_all(base);
}

TEST(ChildProcess, SignalGroupReachesGrandchildren) {
    ASSERT_TRUE(platform::BecomeChildSubreaper());  // the orphaned grandchild is ours to collect
    ChildProcess child;
    ASSERT_TRUE(child.Start("sleep 30 & echo $!; wait", "/", kEnv));
    std::string line;
    char buffer[64];
    // Reads until a full line holds $!, the pid of the background sleep.
    ASSERT_TRUE(WaitUntil([&] {
        child.Wait(50);
        long n = child.ReadOutput(buffer, sizeof(buffer));
        if (n > 0) {
            line.append(buffer, static_cast<std::size_t>(n));
        }
        return line.find('\n') != std::string::npos;
    }));
    const pid_t grandchild = static_cast<pid_t>(std::atol(line.c_str()));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(child.SignalGroup(platform::GroupSignal::Terminate));
    EXPECT_TRUE(child.Reap());
    EXPECT_FALSE(child.SignalGroup(platform::GroupSignal::Kill)) << "never after the leader was collected";
    // The killed shell's sleep is reparented to this process, so ReapAdoptedOrphans must collect
    // it before its entry disappears.
    EXPECT_TRUE(WaitUntil([&] {
        platform::ReapAdoptedOrphans();
        return Gone(grandchild);
    }));
}

TEST(ChildProcess, WaitWakesWhenAnotherThreadSetsTheEvent) {
    ChildProcess child;
    ASSERT_TRUE(child.Start("exec sleep 30", "/", kEnv));
    platform::WakeEvent wake;
    std::thread setter([&] { wake.Set(); });
    unsigned events = 0;
    // The bits are accumulated until kWoken shows, because one Wait may return before the setter
    // thread has run.
    while ((events & ChildProcess::kWoken) == 0) {
        events |= child.Wait(-1, &wake);
    }
    setter.join();
    EXPECT_EQ(events & ChildProcess::kExited, 0u);
}

TEST(ProcessList, ListsThisProcessWithParentUserAndImage) {
    ChildProcess child;
    ASSERT_TRUE(child.Start("exec sleep 30", "/", kEnv));
    const std::vector<platform::ProcessEntry> list = platform::ListProcesses();
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](auto& a, auto& b) { return a.pid < b.pid; }));
    auto find = [&](pid_t pid) {
        return std::find_if(list.begin(), list.end(), [&](auto& e) { return e.pid == pid; });
    };
    auto self = find(getpid());
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->ppid, getppid());
    EXPECT_EQ(self->sid, getsid(0));
    EXPECT_EQ(platform::CurrentSessionId(), getsid(0));
    EXPECT_EQ(self->uid, geteuid());
    uid_t realUid = 12345;
    // The preset 12345 makes a call that returns true without writing a value show up as a
    // mismatch.
    EXPECT_TRUE(platform::ReadRealUserId(getpid(), realUid));
    EXPECT_EQ(realUid, getuid());
    EXPECT_EQ(self->imagePath, fs::read_symlink("/proc/self/exe").string());
    auto own = find(child.Pid());
    ASSERT_NE(own, list.end());
    EXPECT_EQ(own->ppid, getpid());
    EXPECT_EQ(own->sid, getsid(0));  // its own group, but our session
}

// The name in /proc/<pid>/stat may hold ") " and spaces: the parent id still comes out right.
TEST(ProcessList, ParentIdSurvivesAnAwkwardProgramName) {
    // The copy of sleep runs from it: a folder that allows it.
    const fs::path dir = testsupport::MakeTempDir("orvanta_proc_name");
    ASSERT_FALSE(dir.empty());
    // The name mimics the fields that follow it in /proc/<pid>/stat. A parser that splits at the
    // first ") " would read 1 as the parent.
    const fs::path tool = dir / "a) S 1 (b";
    fs::copy_file("/usr/bin/sleep", tool);
    ChildProcess child;
    ASSERT_TRUE(child.Start("exec '" + tool.string() + "' 30", "/", kEnv));
    platform::ProcessEntry entry;
    // Right after Start the pid may still run the shell, so the test waits until the exec has
    // replaced the image with the copy.
    ASSERT_TRUE(WaitUntil(
        [&] { return platform::ReadProcessEntry(child.Pid(), entry) && entry.imagePath == tool.string(); }));
    EXPECT_EQ(entry.ppid, getpid());
    child.SignalGroup(platform::GroupSignal::Kill);
    child.Reap();
    fs::remove_all(dir);
}

TEST(ProcessList, KillOnlyWhenTheImageIsStillTheSame) {
    ChildProcess child;
    ASSERT_TRUE(child.Start("exec sleep 30", "/", kEnv));
    platform::ProcessEntry entry;
    ASSERT_TRUE(WaitUntil([&] {
        return platform::ReadProcessEntry(child.Pid(), entry) && entry.imagePath.ends_with("/sleep");
    }));
    // A wrong image is refused and the child keeps running. This process's own pid is refused even
    // though its image matches.
    EXPECT_FALSE(platform::KillProcessIfImage(child.Pid(), entry.imagePath + "x", 200));
    EXPECT_FALSE(child.HasExited());
    EXPECT_FALSE(platform::KillProcessIfImage(getpid(), fs::read_symlink("/proc/self/exe").string(), 200));
    EXPECT_TRUE(platform::KillProcessIfImage(child.Pid(), entry.imagePath, 1000));
    EXPECT_TRUE(child.HasExited());
    // The kill leaves an uncollected child. It counts as this object's child until Reap collects
    // it, after which it no longer does.
    EXPECT_TRUE(platform::IsOwnShellChild(child.Pid()))
        << "a runner's child is left for its owner to collect";
    EXPECT_TRUE(child.Reap());
    EXPECT_FALSE(platform::IsOwnShellChild(child.Pid()));
}

TEST(ProcessList, AdoptedOrphansAreCollectedButARunnersChildIsNot) {
    ASSERT_TRUE(platform::BecomeChildSubreaper());
    ChildProcess own;
    ASSERT_TRUE(own.Start("exit 0", "/", kEnv));
    ASSERT_TRUE(WaitUntil([&] { return own.HasExited(); }));

    ChildProcess parent;
    // Output of the background sleep goes to /dev/null, so the pipe closes as soon as the shell
    // exits and ReadAll returns promptly. The sleep is then orphaned.
    ASSERT_TRUE(parent.Start("sleep 0.05 >/dev/null 2>&1 & echo $!", "/", kEnv));
    const pid_t orphan = static_cast<pid_t>(std::atol(ReadAll(parent).c_str()));
    ASSERT_GT(orphan, 0);
    ASSERT_TRUE(parent.Reap());
    EXPECT_TRUE(WaitUntil([&] {
        platform::ReapAdoptedOrphans();
        return Gone(orphan);
    }));
    EXPECT_FALSE(Gone(own.Pid())) << "still a zombie waiting for its owner";
    EXPECT_TRUE(own.Reap());
    EXPECT_TRUE(Gone(own.Pid()));
}

TEST(ProcessList, RealPathResolvesLinks) {
    const fs::path dir = fs::temp_directory_path() / ("orvanta_proc_link_" + std::to_string(getpid()));
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(platform::RealPath((dir / "link").string()), fs::canonical(dir / "real").string());
    // A path that does not resolve yields an empty string.
    EXPECT_EQ(platform::RealPath((dir / "missing").string()), "");
    fs::remove_all(dir);
}

}  // namespace
