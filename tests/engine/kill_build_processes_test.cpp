/*
 * Tests which processes the kill passes end, using copies of sleep spread over a temporary tree:
 * inside the fake SDK root, in a sibling folder whose name only shares the root's prefix, and
 * under a folder whose path contains the root's path without starting with it. The fixture makes
 * this process a child subreaper, so orphans left by its children are adopted and can be found and
 * reaped. It also routes CLog into a text sink, so the "Path to terminate" lines can be checked,
 * and restores g_EnvConfig afterwards. Exec, exit and adoption happen asynchronously, so helpers
 * poll the process table with deadlines. The KillHelper tests run only inside a copy of this
 * binary that a parent test starts with environment variables set, which lets a pass run from
 * another process or from under the root.
 */
#include "engine/kill_build_processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/env_config.h"
#include "core/log.h"
#include "engine/leftover_killer.h"
#include "platform/process.h"
#include "platform/text_codec.h"
#include "support/temp_tree.h"
#include "support/text_sink.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Output of a child until its pipe ends or the deadline passes.
std::string ReadUntilEnd(platform::ChildProcess& child, std::chrono::milliseconds timeout) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    // Polls in 50 ms steps; returns all output read once the pipe closes, or only what arrived
    // before the deadline.
    while (child.IsPipeOpen() && std::chrono::steady_clock::now() < deadline) {
        if (child.Wait(50) & platform::ChildProcess::kOutput) {
            long n = child.ReadOutput(buffer, sizeof(buffer));
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    return out;
}

bool WaitForExit(platform::ChildProcess& child, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!child.HasExited()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Reads and discards output on each round, so the pipe keeps being drained while the child
        // is expected to exit.
        child.Wait(20);
        char buffer[256];
        child.ReadOutput(buffer, sizeof(buffer));
    }
    return true;
}

// A shell started with "exec tool" shows the tool's image once the exec happened.
bool WaitForImage(pid_t pid, const std::string& strSuffix) {
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline;) {
        platform::ProcessEntry entry;
        // The image path changes from the shell to the tool only at exec, so a matching suffix
        // proves the tool now runs under this pid.
        if (platform::ReadProcessEntry(pid, entry) && entry.imagePath.ends_with(strSuffix)) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// The shell's tool runs once a child of the shell shows the tool's image.
bool WaitForChildImage(pid_t ppid, const std::string& strSuffix) {
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline;) {
        // Used when the shell starts the tool as a child without exec, so the tool's pid is
        // unknown; it is found by its parent pid instead.
        for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
            if (entry.ppid == ppid && entry.imagePath.ends_with(strSuffix)) {
                return true;
            }
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

bool ProcessGone(pid_t pid) {
    platform::ProcessEntry entry;
    return !platform::ReadProcessEntry(pid, entry);
}

// A temporary tree with copies of sleep placed inside and beside a fake SDK root.
class KillBuildProcessesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Orphans of our children are reparented to this process; several tests check for that
        // with ppid == getpid().
        platform::BecomeChildSubreaper();
        // The copies of sleep run from it: a folder that allows it.
        m_base = testsupport::MakeTempDir(std::string("orvanta_kill_") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(m_base.empty());
        m_root = m_base / "sdk";
        // Example with root /tmp/b/sdk: Inside is /tmp/b/sdk/tools/bin, Beside is /tmp/b/sdk2,
        // SubstringOnly is /tmp/b/other/tmp/b/sdk.
        for (const fs::path& dir :
             {m_root / "tools" / "bin", m_base / "sdk2", m_base / "other" / m_root.relative_path()}) {
            fs::create_directories(dir);
            // Each copy's image path names its folder, so passes that match on executable paths
            // can tell the three apart.
            fs::copy_file("/usr/bin/sleep", dir / "sleeper", fs::copy_options::overwrite_existing);
        }
        CLog::SetOutputSink(&m_sink);
        // Tests assign m_strEnvPath and m_strTopDir; the saved copy is restored in TearDown so
        // later tests start clean.
        m_savedConfig = g_EnvConfig;
    }
    void TearDown() override {
        CLog::SetOutputSink(nullptr);
        g_EnvConfig = m_savedConfig;
        m_children.clear();
        // Collects adopted orphans that have exited so they do not stay behind as zombies.
        platform::ReapAdoptedOrphans();
        fs::remove_all(m_base);
    }

    platform::ChildProcess& Spawn(const std::string& command) {
        m_children.push_back(std::make_unique<platform::ChildProcess>());
        // The command runs in m_base with only PATH set, so a bare "sleep" resolves to the system
        // binary and not to a copy.
        EXPECT_TRUE(m_children.back()->Start(command, m_base.string(), {"PATH=/usr/bin:/bin"}));
        return *m_children.back();
    }
    // Thirty seconds outlasts every wait in these tests, so a sleeper that is gone was ended.
    std::string Sleeper(const fs::path& dir) const { return (dir / "sleeper").string() + " 30"; }
    fs::path Inside() const { return m_root / "tools" / "bin"; }
    fs::path Beside() const { return m_base / "sdk2"; }
    fs::path SubstringOnly() const { return m_base / "other" / m_root.relative_path(); }

    fs::path m_base;
    fs::path m_root;
    testsupport::TextSink m_sink;
    CEnvConfig m_savedConfig;
    std::vector<std::unique_ptr<platform::ChildProcess>> m_children;
};

TEST_F(KillBuildProcessesTest, MachineWidePassEndsOnlyProcessesUnderTheRoot) {
    platform::ChildProcess& inside = Spawn("exec " + Sleeper(Inside()));
    platform::ChildProcess& beside = Spawn("exec " + Sleeper(Beside()));
    platform::ChildProcess& substring = Spawn("exec " + Sleeper(SubstringOnly()));
    for (platform::ChildProcess* pChild : {&inside, &beside, &substring}) {
        ASSERT_TRUE(WaitForImage(pChild->Pid(), "/sleeper"));
    }

    // "/tools/.." leads back to the root, so the pass must resolve the path before comparing it.
    EXPECT_TRUE(KillProcessesUnderPath(m_root.wstring() + L"/tools/.."));

    EXPECT_TRUE(WaitForExit(inside, 2s));
    EXPECT_FALSE(beside.HasExited());
    EXPECT_FALSE(substring.HasExited());
    const std::wstring strLog = m_sink.Text();
    std::wstring strLowered = (Inside() / "sleeper").wstring();
    for (wchar_t& ch : strLowered) {
        ch = static_cast<wchar_t>(std::towlower(ch));
    }
    // The temporary folder's name contains the test name, which has capitals; without them the
    // lowercase check below would prove nothing.
    ASSERT_NE(strLowered, (Inside() / "sleeper").wstring()) << "the test's directory name has capitals";
    EXPECT_NE(strLog.find(L"Path to terminate: " + strLowered + L"\r\n"), std::wstring::npos) << strLog;
    // The sibling folder shares the root's name as a prefix and must never be logged.
    EXPECT_EQ(strLog.find(Beside().wstring()), std::wstring::npos);
}

TEST_F(KillBuildProcessesTest, MachineWidePassLeavesOtherUsersAlone) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to start a process of another user";
    }
    // Lets uid 65534 traverse m_base and run the sleeper copy inside it.
    fs::permissions(m_base, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    platform::ChildProcess& foreign =
        Spawn("exec setpriv --reuid=65534 --regid=65534 --clear-groups " + Sleeper(Inside()));
    platform::ChildProcess& own = Spawn("exec " + Sleeper(Inside()));
    ASSERT_TRUE(WaitForImage(foreign.Pid(), "/sleeper"));
    ASSERT_TRUE(WaitForImage(own.Pid(), "/sleeper"));
    platform::ProcessEntry entry;
    ASSERT_TRUE(platform::ReadProcessEntry(foreign.Pid(), entry));
    // Confirms the uid change took effect before the pass runs.
    ASSERT_EQ(entry.uid, 65534u);
    EXPECT_TRUE(KillProcessesUnderPath(m_root.wstring()));
    EXPECT_TRUE(WaitForExit(own, 2s));
    EXPECT_FALSE(foreign.HasExited());
}

// The root, its prefix without separator, an empty or "/" root: only a real directory boundary counts.
TEST_F(KillBuildProcessesTest, UnusableRootsEndNothing) {
    platform::ChildProcess& inside = Spawn("exec " + Sleeper(Inside()));
    ASSERT_TRUE(WaitForImage(inside.Pid(), "/sleeper"));
    // Cases: empty, "/", a relative "sdk", the root's parent plus part of its name, and a partial
    // "bi" for "bin". None may end the sleeper or log a path.
    for (std::wstring strRoot : {std::wstring(), std::wstring(L"/"), std::wstring(L"sdk"),
                                 m_base.wstring() + L"/sd", m_root.wstring() + L"/tools/bi"}) {
        KillProcessesUnderPath(strRoot);
        EXPECT_FALSE(inside.HasExited()) << strRoot;
    }
    EXPECT_EQ(m_sink.Text().find(L"Path to terminate"), std::wstring::npos);
}

TEST_F(KillBuildProcessesTest, DescendantPassEndsToolsBelowTheShellButNotTheShell) {
    // The shell runs the sleeper as a child and survives it; "shell-survived" appears only if the
    // shell itself was spared.
    platform::ChildProcess& shell = Spawn(Sleeper(Inside()) + "; echo shell-survived");
    platform::ChildProcess& unrelated = Spawn("sleep 30; echo unrelated-ended");
    // With exec, this direct child's own image is the sleeper, and the test still expects it to
    // survive the pass.
    platform::ChildProcess& ownShell = Spawn("exec " + Sleeper(Inside()));
    // The backgrounded sleeper prints its pid, and then its shell exits, which leaves the sleeper
    // an orphan for this process to adopt.
    platform::ChildProcess& orphanParent = Spawn(Sleeper(Inside()) + " >/dev/null 2>&1 & echo $!");
    const pid_t orphan = static_cast<pid_t>(std::atol(ReadUntilEnd(orphanParent, 5s).c_str()));
    ASSERT_GT(orphan, 0);
    ASSERT_TRUE(orphanParent.Reap());
    ASSERT_TRUE(WaitForImage(orphan, "/sleeper"));
    ASSERT_TRUE(WaitForChildImage(shell.Pid(), "/sleeper"));
    ASSERT_TRUE(WaitForChildImage(unrelated.Pid(), "/sleep"));
    ASSERT_TRUE(WaitForImage(ownShell.Pid(), "/sleeper"));

    // The empty name must not match everything: the system sleep below the unrelated shell has to
    // survive.
    UltraCArray_T<std::wstring> arrNames{std::wstring(), Inside().wstring()};
    EXPECT_TRUE(KillDescendantProcesses(arrNames));

    // The shell reaches its echo within 5 s instead of 30 only if its sleeper child was ended
    // early.
    EXPECT_NE(ReadUntilEnd(shell, 5s).find("shell-survived\n"), std::string::npos);
    EXPECT_FALSE(unrelated.HasExited());
    EXPECT_FALSE(ownShell.HasExited());
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         !ProcessGone(orphan) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(ProcessGone(orphan)) << "the adopted orphan was ended and collected";
}

// Desktop helpers (started detached, in a session of their own) also become our descendants, as
// orphans we adopt or below a shell; they are not build tools, whatever directory the tool path
// names. A tool of the same session below the shell is ended.
TEST_F(KillBuildProcessesTest, DescendantPassSparesProcessesOfAnotherSession) {
    if (access("/usr/bin/setsid", X_OK) != 0) {
        GTEST_SKIP() << "needs setsid";
    }
    // The first sleeper gets a new session through setsid; because a background job of a
    // non-interactive shell is not a group leader, setsid execs in place and $! is the sleeper.
    // The second stays in our session. The third uses "setsid -f" and prints nothing.
    platform::ChildProcess& shell =
        Spawn("setsid " + Sleeper(Inside()) + " >/dev/null 2>&1 & echo $!; " + Sleeper(Inside()) +
              " >/dev/null 2>&1 & echo $!; setsid -f " + Sleeper(Inside()) + " >/dev/null 2>&1; wait");
    std::string out;
    std::vector<pid_t> vecPids;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         vecPids.size() < 2 && std::chrono::steady_clock::now() < deadline;) {
        char buffer[256];
        if (shell.Wait(50) & platform::ChildProcess::kOutput) {
            long n = shell.ReadOutput(buffer, sizeof(buffer));
            out.append(buffer, static_cast<std::size_t>(std::max(n, 0L)));
        }
        vecPids.clear();
        // Each finished line is one pid; the first belongs to the other-session sleeper, the
        // second to the own-session one.
        for (std::size_t pos = 0, end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1) {
            vecPids.push_back(static_cast<pid_t>(std::atol(out.c_str() + pos)));
        }
    }
    ASSERT_EQ(vecPids.size(), 2u) << out;
    const pid_t ownSessionBelowShell = vecPids[1];
    const pid_t otherSessionBelowShell = vecPids[0];
    ASSERT_TRUE(WaitForImage(otherSessionBelowShell, "/sleeper"));
    ASSERT_TRUE(WaitForImage(ownSessionBelowShell, "/sleeper"));
    // The "setsid -f" copy forks away from setsid, which ends: we adopt it.
    pid_t adoptedOtherSession = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         adoptedOtherSession == 0 && std::chrono::steady_clock::now() < deadline;) {
        for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
            // Adopted, running the sleeper image, and in a session other than ours: that is the
            // setsid -f copy.
            if (entry.ppid == getpid() && entry.imagePath.ends_with("/sleeper") && entry.sid != getsid(0)) {
                adoptedOtherSession = entry.pid;
            }
        }
        // Also collects the exited setsid parent while the scan waits.
        platform::ReapAdoptedOrphans();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_GT(adoptedOtherSession, 0);

    UltraCArray_T<std::wstring> arrNames{Inside().wstring()};
    EXPECT_TRUE(KillDescendantProcesses(arrNames));

    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         !ProcessGone(ownSessionBelowShell) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(ProcessGone(ownSessionBelowShell));
    EXPECT_FALSE(ProcessGone(otherSessionBelowShell));
    EXPECT_FALSE(ProcessGone(adoptedOtherSession));
    // Neither is in the shell's group: end them here.
    for (pid_t pid : {otherSessionBelowShell, adoptedOtherSession}) {
        platform::KillProcessIfImage(pid, (Inside() / "sleeper").string(), 2000);
    }
}

TEST_F(KillBuildProcessesTest, BothPassesRunOnlyWhenTheToolPathHasACommonDirectory) {
    struct Case {
        std::wstring strEnvPath;
        bool bExpected;
    };
    const std::wstring strTools = (m_root / "tools").wstring();
    // Only the last case, two entries both under root/tools, must return true and end the sleeper.
    // An empty path, one entry with a trailing empty one, and two entries sharing nothing but "/"
    // must return false and leave it running.
    for (const Case& c :
         {Case{L"", false}, Case{strTools + L"/bin:", false}, Case{L"/opt/x/bin:opt/y/bin", false},
          Case{strTools + L"/bin:" + strTools + L"/gcc/bin", true}}) {
        // A fresh sleeper for each case, since the case that returns true ends it.
        platform::ChildProcess& inside = Spawn("exec " + Sleeper(Inside()));
        ASSERT_TRUE(WaitForImage(inside.Pid(), "/sleeper"));
        g_EnvConfig.m_strEnvPath = c.strEnvPath;
        g_EnvConfig.m_strTopDir = m_root.wstring();
        EXPECT_EQ(KillBuildProcesses(), c.bExpected) << c.strEnvPath;
        if (c.bExpected) {
            EXPECT_TRUE(WaitForExit(inside, 2s)) << c.strEnvPath;
        } else {
            EXPECT_FALSE(inside.HasExited()) << c.strEnvPath;
        }
    }
}

// The pass runs inside a copy of this program that lies under the root: the copy survives, the
// tool beside it does not.
TEST_F(KillBuildProcessesTest, TheProgramItselfIsNeverEnded) {
    const fs::path self = m_root / "bin" / "orvanta_copy";
    fs::create_directories(self.parent_path());
    fs::copy_file("/proc/self/exe", self);
    platform::ChildProcess& inside = Spawn("exec " + Sleeper(Inside()));
    ASSERT_TRUE(WaitForImage(inside.Pid(), "/sleeper"));
    // The copy runs only the helper, which checks it lies under the root and then runs the
    // machine-wide pass; it prints "helper-alive" only if it survived its own pass.
    platform::ChildProcess& copy =
        Spawn("ORVANTA_KILL_ROOT='" + m_root.string() + "' exec '" + self.string() +
              "' --gtest_filter=KillHelper.RunMachineWidePassFromInsideTheRoot 2>&1");
    const std::string out = ReadUntilEnd(copy, 20s);
    EXPECT_NE(out.find("helper-alive"), std::string::npos) << out;
    EXPECT_TRUE(WaitForExit(inside, 2s));
}

// The tree walk reaches tools deep below a running shell, and an orphan whose parent below the shell
// has ended (adopted by this program, no child of the shell any more); the shell and what does not
// match stay.
TEST_F(KillBuildProcessesTest, DescendantPassReachesDeepToolsAndOrphansBelowTheShell) {
    // The subshell backgrounds a sleeper and exits at once, orphaning it; the nested sh calls
    // place a second sleeper deep below the shell.
    platform::ChildProcess& shell =
        Spawn("(" + Sleeper(Inside()) + " >/dev/null 2>&1 & echo $!); sh -c 'sh -c \"" + Sleeper(Inside()) +
              "\"; true'; echo shell-survived");
    std::string out;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
        char buffer[64];
        if (shell.Wait(50) & platform::ChildProcess::kOutput) {
            out.append(buffer,
                       static_cast<std::size_t>(std::max(shell.ReadOutput(buffer, sizeof(buffer)), 0L)));
        }
    }
    // The first output line is the orphan's pid.
    const pid_t orphan = static_cast<pid_t>(std::atol(out.c_str()));
    ASSERT_GT(orphan, 0) << out;
    ASSERT_TRUE(WaitForImage(orphan, "/sleeper"));
    const std::string strSleeper = (Inside() / "sleeper").string();
    bool bAdopted = false;
    bool bDeepRuns = false;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         !(bAdopted && bDeepRuns) && std::chrono::steady_clock::now() < deadline;) {
        for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
            bAdopted |= entry.pid == orphan && entry.ppid == getpid();
            // Any sleeper other than the orphan with this exact image is the deep one below the
            // shell.
            bDeepRuns |= entry.pid != orphan && entry.imagePath == strSleeper;
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(bAdopted) << "the orphan was adopted by this program";
    ASSERT_TRUE(bDeepRuns);

    UltraCArray_T<std::wstring> arrNames{Inside().wstring()};
    EXPECT_TRUE(KillDescendantProcesses(arrNames));

    // The shell goes on only once the sleeper three levels down has been ended.
    EXPECT_NE(ReadUntilEnd(shell, 5s).find("shell-survived"), std::string::npos);
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         !ProcessGone(orphan) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(ProcessGone(orphan)) << "the adopted orphan was ended and collected";
}

// The machine-wide pass still finds a tool under the root that lies outside the tree of the program
// that runs it: here the pass runs in another process, whose tree does not hold our sleeper.
TEST_F(KillBuildProcessesTest, BothPassesEndAToolUnderTheRootOutsideTheProgramsTree) {
    platform::ChildProcess& inside = Spawn("exec " + Sleeper(Inside()));
    ASSERT_TRUE(WaitForImage(inside.Pid(), "/sleeper"));
    char szSelf[4096] = {};
    // One byte is kept back, and the buffer starts zeroed, because readlink does not terminate the
    // string.
    ASSERT_GT(readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1), 0);
    // The helper lies outside the root and is not a parent of the sleeper, so its descendant pass
    // cannot reach it; only its machine-wide pass can end it.
    platform::ChildProcess& helper =
        Spawn("ORVANTA_KILL_ROOT='" + m_root.string() + "' exec '" + szSelf +
              "' --gtest_filter=KillHelper.RunBothPassesWithToolPathUnderTheRoot 2>&1");
    const std::string strOut = ReadUntilEnd(helper, 20s);
    EXPECT_NE(strOut.find("helper-alive"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("Path to terminate: "), std::string::npos) << strOut;
    EXPECT_TRUE(WaitForExit(inside, 2s));
}

// Another running copy of this program (the same executable content, under the SDK root and below a
// shell of ours) is never ended by either pass; a tool beside it is.
TEST_F(KillBuildProcessesTest, AnotherCopyOfTheProgramIsNeverEnded) {
    // The copy lies in Inside, the same folder the tool path names, so matching by path alone
    // would pick it.
    const fs::path copy = m_root / "tools" / "bin" / "orvanta_copy";
    fs::copy_file("/proc/self/exe", copy);
    // The copy idles for 30 s through the IdleWhileAsked helper; its shell prints "copy-ended"
    // once the copy stops.
    platform::ChildProcess& copyShell = Spawn("ORVANTA_IDLE_SECONDS=30 '" + copy.string() +
                                              "' --gtest_filter=KillHelper.IdleWhileAsked >/dev/null 2>&1; "
                                              "echo copy-ended");
    platform::ChildProcess& tool = Spawn(Sleeper(Inside()) + "; echo tool-ended");
    // Without exec, the copy runs as a child of its shell and is found through the shell's pid.
    ASSERT_TRUE(WaitForChildImage(copyShell.Pid(), "/orvanta_copy"));
    ASSERT_TRUE(WaitForChildImage(tool.Pid(), "/sleeper"));
    g_EnvConfig.m_strEnvPath = Inside().wstring();
    g_EnvConfig.m_strTopDir = m_root.wstring();

    EXPECT_TRUE(KillBuildProcesses());

    EXPECT_NE(ReadUntilEnd(tool, 5s).find("tool-ended"), std::string::npos);
    EXPECT_FALSE(copyShell.HasExited());
    std::string strCopyOut;
    char buffer[64];
    // Gives the copy's shell about 200 ms to print anything before the check below.
    for (int i = 0; i < 10; ++i) {
        if (copyShell.Wait(20) & platform::ChildProcess::kOutput) {
            strCopyOut.append(
                buffer, static_cast<std::size_t>(std::max(copyShell.ReadOutput(buffer, sizeof(buffer)), 0L)));
        }
    }
    EXPECT_EQ(strCopyOut.find("copy-ended"), std::string::npos) << "the copy was ended";
    // Neither pass named the copy in its log.
    EXPECT_EQ(m_sink.Text().find(L"orvanta_copy"), std::wstring::npos);
}

bool WaitGone(pid_t pid, std::chrono::milliseconds timeout) {
    for (auto deadline = std::chrono::steady_clock::now() + timeout; !ProcessGone(pid);) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // An ended adopted process stays visible until this process collects it, so each round
        // reaps before checking again.
        platform::ReapAdoptedOrphans();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class LeftoverKillerTest : public KillBuildProcessesTest {
  protected:
    void SetUp() override {
        KillBuildProcessesTest::SetUp();
        // Skipping after the base SetUp still runs TearDown, which removes the temporary tree.
        if (access("/usr/bin/setsid", X_OK) != 0) {
            GTEST_SKIP() << "needs setsid";
        }
        // Both passes need a tool path and a top dir; here they point at the fake root.
        g_EnvConfig.m_strEnvPath = Inside().wstring();
        g_EnvConfig.m_strTopDir = m_root.wstring();
    }
    // A process of another session, outside the descendant pass's reach: only the machine-wide pass
    // can end it.
    pid_t StartInOtherSession(const std::string& strCommand) {
        platform::ChildProcess& shell =
            Spawn("setsid sh -c '" + strCommand + "' >/dev/null 2>&1 </dev/null & echo $!");
        const pid_t pid = static_cast<pid_t>(std::atol(ReadUntilEnd(shell, 5s).c_str()));
        EXPECT_GT(pid, 0);
        m_vecStarted.push_back(pid);
        return pid;
    }
    void TearDown() override {
        for (pid_t pid : m_vecStarted) {
            // Ends any started process that still runs the sleeper once its test is over.
            platform::KillProcessIfImage(pid, (Inside() / "sleeper").string(), 2000);
        }
        KillBuildProcessesTest::TearDown();
    }
    std::vector<pid_t> m_vecStarted;
};

// A process that execs a tool under the root after the last machine-wide pass, outside the
// program's tree: Stop's pass ends it, and so does the first pass after a command's end once the
// last machine-wide pass is old enough.
TEST_F(LeftoverKillerTest, ToolExecdAfterAMachineWidePassIsEndedByTheNextDueOne) {
    struct Case {
        const char* pszName;
        std::chrono::milliseconds machineWideEvery;
        std::function<void(LeftoverKiller&)> nextPass;
    };
    const Case cases[] = {
        {"stop", 60s, [](LeftoverKiller& k) { k.KillAll(); }},
        {"after a command, a second later", 0ms, [](LeftoverKiller& k) { k.KillAfterCommand(); }},
    };
    for (const Case& c : cases) {
        const fs::path flag = m_base / (std::string("go-") + c.pszName);
        // Until the flag exists, the process is a shell outside the root, so the first KillAll
        // must leave it running.
        const pid_t pid = StartInOtherSession("while [ ! -e \"" + flag.string() +
                                              "\" ]; do sleep 0.01; done; exec " + Sleeper(Inside()));
        LeftoverKiller killer(c.machineWideEvery);
        ASSERT_TRUE(killer.KillAll()) << c.pszName;
        ASSERT_FALSE(ProcessGone(pid)) << c.pszName << ": a shell outside the root was ended";
        // Writing the flag ends the loop, and the shell then execs the sleeper under the root.
        std::ofstream(flag).put('x');
        ASSERT_TRUE(WaitForImage(pid, "/sleeper")) << c.pszName;

        c.nextPass(killer);

        EXPECT_TRUE(WaitGone(pid, 2s)) << c.pszName;
    }
}

// KillHelper tests skip in a normal run; a parent test starts them with --gtest_filter and the
// matching environment variable.
TEST(KillHelper, IdleWhileAsked) {
    const char* pszSeconds = std::getenv("ORVANTA_IDLE_SECONDS");
    if (!pszSeconds) {
        GTEST_SKIP() << "runs only inside the copy started by AnotherCopyOfTheProgramIsNeverEnded";
    }
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(pszSeconds)));
}

TEST(KillHelper, RunBothPassesWithToolPathUnderTheRoot) {
    const char* pszRoot = std::getenv("ORVANTA_KILL_ROOT");
    if (!pszRoot) {
        GTEST_SKIP()
            << "runs only inside the process started by BothPassesEndAToolUnderTheRootOutsideTheProgramsTree";
    }
    testsupport::TextSink sink;
    CLog::SetOutputSink(&sink);
    // The helper adopts orphans just as the fixture does before the passes run.
    platform::BecomeChildSubreaper();
    g_EnvConfig.m_strEnvPath = (fs::path(pszRoot) / "tools" / "bin").wstring();
    g_EnvConfig.m_strTopDir = fs::path(pszRoot).wstring();
    EXPECT_TRUE(KillBuildProcesses());
    CLog::SetOutputSink(nullptr);
    // The log comes first and "helper-alive" last, so the parent can check both in one read.
    std::printf("%s\nhelper-alive\n", platform::EncodeUtf8(sink.Text()).c_str());
    std::fflush(stdout);
}

TEST(KillHelper, RunMachineWidePassFromInsideTheRoot) {
    const char* pszRoot = std::getenv("ORVANTA_KILL_ROOT");
    if (!pszRoot) {
        GTEST_SKIP() << "runs only inside the copy started by TheProgramItselfIsNeverEnded";
    }
    platform::ProcessEntry entry;
    ASSERT_TRUE(platform::ReadProcessEntry(getpid(), entry));
    // The helper must really run from under the root, or surviving its own pass would prove
    // nothing.
    ASSERT_TRUE(entry.imagePath.starts_with(std::string(pszRoot) + "/"));
    EXPECT_TRUE(KillProcessesUnderPath(fs::path(pszRoot).wstring()));
    std::printf("helper-alive\n");
    std::fflush(stdout);
}

}  // namespace
