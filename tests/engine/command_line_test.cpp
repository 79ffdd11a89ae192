/*
 * Integration tests of CCommandLine that run a real shell and a fixture script, checking output
 * delivery, start failures, stopping and reaping. RecordingRunner subclasses the runner to record
 * every chunk and end on the reader thread. It also checks the notification contract there: data
 * chunks are bounded and NUL-terminated, and an end carries no data and arrives only once the
 * runner reports not running. Helpers read /proc to see which processes of a command's group are
 * still alive. An optional hook lets a test act from inside a notification, for example restarting
 * or stopping the runner.
 */
#include "engine/command_line.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace {

using namespace std::chrono_literals;

// As the program does before any thread or child exists: the tools of a stopped group that outlive
// their shell are this process's to collect.
const bool kSubreaper = platform::BecomeChildSubreaper();

// The empty wide literal joined with the narrow path macro makes the whole concatenation a wide
// string.
const std::wstring kTool = L"" ORVANTA_SOURCE_DIR "/tests/fixtures/misbehave.sh";

std::wstring Tool(const std::wstring& args) {
    return kTool + L" " + args;
}

std::wstring TempDir() {
    return std::filesystem::temp_directory_path().wstring();
}

// Only PATH and the probe variable are passed; HOME is deliberately absent, so the tool reports it
// as unset.
std::vector<std::string> TestEnv() {
    return {"PATH=/usr/bin:/bin", "ORVANTA_PROBE=probe value"};
}

// Polls every 2 ms; returns false once the deadline has passed with the predicate still false.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Live processes of a group, from /proc (zombies of an ended group do not count). Entries vanish
// while the scan runs, so every read may fail.
bool GroupHasProcesses(pid_t pgid) {
    for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
        // One byte is kept back for the terminating NUL, so strrchr and sscanf stay inside the
        // buffer.
        char buffer[1024] = {};
        FILE* file = std::fopen(("/proc/" + std::to_string(entry.pid) + "/stat").c_str(), "r");
        if (file == nullptr) {
            continue;
        }
        std::size_t nRead = std::fread(buffer, 1, sizeof(buffer) - 1, file);
        std::fclose(file);
        // The command name in parentheses may itself contain spaces or ')', so parsing starts
        // after the last ')' to reach state, parent pid and group id.
        const char* close = std::strrchr(buffer, ')');
        char state = 0;
        long ppid = 0;
        long group = 0;
        if (nRead > 0 && close && std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &group) == 3 &&
            group == pgid && state != 'Z') {
            return true;
        }
    }
    return false;
}

// Shells of the runner that have not been collected, zombies included. Adopted orphans are not the
// runner's: the program's child-exit watch collects them.
int CountShellChildren() {
    int nChildren = 0;
    for (const auto& entry : platform::ListProcesses()) {
        // Only direct children that the platform recognises as the runner's own shells count.
        nChildren += entry.ppid == getpid() && platform::IsOwnShellChild(entry.pid) ? 1 : 0;
    }
    return nChildren;
}

// Records every notification; checks the chunk contract on the reader thread.
class RecordingRunner : public CCommandLine {
  public:
    // Stopping in the derived destructor keeps the reader thread from calling this OnOutput after
    // its members are destroyed.
    ~RecordingRunner() override { StopAndWait(); }

    void OnOutput(const _CMD_OUTPUT_STRU_* pOut, int nReserved) override {
        EXPECT_EQ(nReserved, 0);
        if (pOut->nType == CMD_OUTPUT_DATA) {
            EXPECT_GE(pOut->dwSize, 1u);
            EXPECT_LE(pOut->dwSize, CCommandLine::kChunkBytes);
            // The runner promises a NUL byte just past each chunk's data, so the chunk can also be
            // read as a C string.
            EXPECT_EQ(pOut->pData[pOut->dwSize], '\0');
        } else {
            EXPECT_EQ(pOut->nType, CMD_OUTPUT_END);
            EXPECT_EQ(pOut->pData, nullptr);
            EXPECT_EQ(pOut->dwSize, 0u);
            // By the time an end is reported, the runner must already show no command running.
            EXPECT_FALSE(IsRunning());
        }
        std::function<void(const _CMD_OUTPUT_STRU_*)> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (pOut->nType == CMD_OUTPUT_DATA) {
                m_strOutput.append(pOut->pData, pOut->dwSize);
                ++m_nChunks;
            } else {
                ++m_nEnds;
            }
            // The hook is copied under the lock and called after release, so it can call Output,
            // ReadyGroup, Start or Stop, which lock or re-enter, without deadlock.
            hook = m_hook;
        }
        m_cv.notify_all();
        if (hook) {
            hook(pOut);
        }
    }

    bool WaitForEnds(int nEnds, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_nEnds >= nEnds; });
    }
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_strOutput.find(text) != std::string::npos; });
    }
    std::string Output() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strOutput;
    }
    int Ends() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nEnds;
    }
    int Chunks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nChunks;
    }
    void SetHook(std::function<void(const _CMD_OUTPUT_STRU_*)> hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }
    // The group id the misbehaving tool printed after "ready ".
    pid_t ReadyGroup() {
        std::string out = Output();
        auto pos = out.find("ready ");
        // pos + 6 skips "ready "; atol reads the digits that follow, and 0 means the marker has
        // not arrived yet.
        return pos == std::string::npos ? 0 : static_cast<pid_t>(std::atol(out.c_str() + pos + 6));
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_strOutput;
    int m_nChunks = 0;
    int m_nEnds = 0;
    std::function<void(const _CMD_OUTPUT_STRU_*)> m_hook;
};

TEST(CommandLine, DeliversEveryByteInBoundedChunksAndOneEnd) {
    RecordingRunner runner;
    ASSERT_EQ(runner.Start(Tool(L"flood 300000"), TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForEnds(1));
    EXPECT_EQ(runner.Output().size(), 300000u);
    // Bytes must arrive in order; the first bytes of the flood output are checked exactly.
    EXPECT_EQ(runner.Output().substr(0, 8), "gcc -c -");
    // With chunks of at most 4095 bytes, 300000 bytes need at least 300000 / 4095 = 73 chunks.
    EXPECT_GE(runner.Chunks(), 300000 / 4095);
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(runner.Ends(), 1);
}

TEST(CommandLine, CommandWithoutOutputReportsExactlyOneEnd) {
    RecordingRunner runner;
    ASSERT_EQ(runner.Start(Tool(L"exit"), TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForEnds(1));
    // Stopping after the end has been reported must not produce a second end.
    runner.StopAndWait();
    EXPECT_EQ(runner.Ends(), 1);
    EXPECT_EQ(runner.Chunks(), 0);
}

TEST(CommandLine, LengthLimitIsExactly2028Characters) {
    struct Case {
        std::size_t nChars;
        int nExpected;
    };
    for (Case c : {Case{2028, 0}, Case{2029, -1}}) {
        RecordingRunner runner;
        std::wstring cmd = L"true #";
        // "true #" is 6 characters, and the rest is padding with 'x' to the total length under
        // test: 2028 starts, 2029 is refused with -1.
        cmd.append(c.nChars - cmd.size(), L'x');
        EXPECT_EQ(runner.Start(cmd, TempDir(), TestEnv()), c.nExpected) << c.nChars;
        if (c.nExpected == 0) {
            EXPECT_TRUE(runner.WaitForEnds(1));
        } else {
            EXPECT_FALSE(runner.IsRunning());
        }
    }
}

TEST(CommandLine, DirectoryThatCannotBeEnteredIsAStartFailure) {
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvanta_cl_file_" + std::to_string(getpid()));
    std::ofstream(file) << "x";
    // Both a missing directory and a regular file used as the directory must fail the start, with
    // no end reported.
    for (std::wstring dir : {std::wstring(L"/nonexistent/orvanta/dir"), file.wstring()}) {
        RecordingRunner runner;
        EXPECT_EQ(runner.Start(Tool(L"pwd"), dir, TestEnv()), -1);
        EXPECT_FALSE(runner.IsRunning());
        runner.StopAndWait();
        EXPECT_EQ(runner.Ends(), 0);
    }
    std::filesystem::remove(file);
}

TEST(CommandLine, RunsInTheGivenDirectoryWithTheGivenEnvironment) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvanta cl dir " + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    RecordingRunner runner;
    ASSERT_EQ(runner.Start(Tool(L"pwd") + L"; " + Tool(L"env ORVANTA_PROBE") + L"; " + Tool(L"env HOME"),
                           dir.wstring(), TestEnv()),
              0);
    ASSERT_TRUE(runner.WaitForEnds(1));
    EXPECT_EQ(runner.Output(), dir.string() + "\nprobe value\n<unset>\n");
    std::filesystem::remove(dir);
}

TEST(CommandLine, BytesArriveUnchangedWithZeroBytesAndSplitCharacters) {
    RecordingRunner runner;
    ASSERT_EQ(runner.Start(Tool(L"bytes 'a\\000b' '\\344\\270' '\\255z'"), TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForEnds(1));
    // The expected string needs its explicit length 7, since the embedded zero byte would
    // otherwise end it.
    EXPECT_EQ(runner.Output(), std::string("a\0b\xe4\xb8\xadz", 7));
}

TEST(CommandLine, GrandchildHoldingThePipeCannotHoldTheEnd) {
    RecordingRunner runner;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runner.Start(Tool(L"grandchild 20"), TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForEnds(1, 3s));
    // The end must come from the shell exiting, not from the pipe closing, which the grandchild
    // keeps open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(runner.Output(), "parent done\n");
}

// The window may take its time over each chunk: what the tool wrote before it ended is delivered in
// full, however long after the end that takes.
TEST(CommandLine, OutputWaitingWhenTheToolEndsIsKeptForASlowReceiver) {
    RecordingRunner runner;
    runner.SetHook([](const _CMD_OUTPUT_STRU_* pOut) {
        if (pOut->nType == CMD_OUTPUT_DATA) {
            // 30 ms per data chunk makes delivery run long after the tool has ended.
            std::this_thread::sleep_for(30ms);
        }
    });
    ASSERT_EQ(runner.Start(Tool(L"flood 60000"), TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForEnds(1, 10s));
    EXPECT_EQ(runner.Output().size(), 60000u);
}

TEST(CommandLine, OutputOfAGrandchildJustBeforeTheEndIsKept) {
    RecordingRunner runner;
    ASSERT_EQ(runner.Start(Tool(L"late-grandchild"), TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForEnds(1));
    EXPECT_EQ(runner.Output(), "late\n");
}

// The shell in front of the tool dies of SIGTERM at once; an exec'ed tool that ignores it holds out
// until SIGKILL. Both trees are gone within a second and report nothing.
TEST(CommandLine, StopEndsATreeThatIgnoresSigtermWithoutAnEnd) {
    // Run once through the shell and once with exec, so the SIGTERM-ignoring tool is either a
    // child of the shell or the shell process itself.
    for (std::wstring cmd : {Tool(L"ignore-term"), L"exec " + Tool(L"ignore-term")}) {
        RecordingRunner runner;
        ASSERT_EQ(runner.Start(cmd, TempDir(), TestEnv()), 0);
        ASSERT_TRUE(runner.WaitForOutput("ready "));
        pid_t group = runner.ReadyGroup();
        ASSERT_GT(group, 0);
        auto start = std::chrono::steady_clock::now();
        // Stop returns 1 here because a command was running.
        EXPECT_EQ(runner.Stop(), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);  // never waits for the reader
        // The command may take up to a second to end, since the tool holds out until SIGKILL.
        ASSERT_TRUE(WaitFor([&] { return !runner.IsRunning(); }, 2s));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_TRUE(WaitFor([&] { return !GroupHasProcesses(group); }, 2s));
        runner.StopAndWait();
        EXPECT_EQ(runner.Ends(), 0);
    }
}

// Once a stop has ended the command, no process of its group is left, not even one on its way out
// or waiting to be collected: the shell ends at SIGTERM, the tools below it only at SIGKILL, whether
// they hold the pipe or write elsewhere.
TEST(CommandLine, NoProcessOfTheGroupIsLeftOnceAStopHasEndedTheCommand) {
    // The tools below a killed shell are orphaned; only a subreaper collects them, otherwise they
    // would linger as zombies and the kill check below could not pass.
    ASSERT_TRUE(kSubreaper);
    for (const std::wstring strQuiet : {L"", L" quiet"}) {
        SCOPED_TRACE(strQuiet.empty() ? "the tools hold the pipe" : "the tools write elsewhere");
        RecordingRunner runner;
        ASSERT_EQ(runner.Start(Tool(L"tools-wait-kill 20" + strQuiet), TempDir(), TestEnv()), 0);
        ASSERT_TRUE(runner.WaitForOutput("ready "));
        const pid_t group = runner.ReadyGroup();
        ASSERT_GT(group, 0);
        runner.Stop();
        ASSERT_TRUE(WaitFor([&] { return !runner.IsRunning(); }, 5s));
        errno = 0;
        // kill with signal 0 on a zombie still succeeds, so ESRCH proves that no process of the
        // group remains at all, collected or not.
        EXPECT_EQ(kill(-group, 0), -1);
        EXPECT_EQ(errno, ESRCH);
        runner.StopAndWait();
    }
}

// The shell in front dies of SIGTERM at once; the tool below it still gets its grace time to clean up.
TEST(CommandLine, StopGivesTheToolsTheirGraceTime) {
    const std::filesystem::path marker =
        std::filesystem::temp_directory_path() / ("orvanta_cl_cleaned_" + std::to_string(getpid()));
    std::filesystem::remove(marker);
    RecordingRunner runner;
    ASSERT_EQ(runner.Start(Tool(L"slow-term ") + marker.wstring() + L"; echo after", TempDir(), TestEnv()),
              0);
    ASSERT_TRUE(runner.WaitForOutput("ready "));
    runner.Stop();
    ASSERT_TRUE(WaitFor([&] { return !runner.IsRunning(); }, 2s));
    std::ifstream in(marker);
    std::string text;
    std::getline(in, text);
    // The tool writes "cleaned" to the marker while handling SIGTERM, so the text shows it got
    // time to clean up before any SIGKILL.
    EXPECT_EQ(text, "cleaned");
    std::filesystem::remove(marker);
}

TEST(CommandLine, StopFromInsideTheNotificationEndsTheGroupBeforeReturning) {
    RecordingRunner runner;
    pid_t group = 0;
    bool bRunningAfterStop = true;
    runner.SetHook([&](const _CMD_OUTPUT_STRU_* pOut) {
        if (pOut->nType == CMD_OUTPUT_DATA && group == 0) {
            group = runner.ReadyGroup();
            runner.Stop();
            // Recorded inside the hook on the reader thread: Stop must have ended the command
            // before returning there.
            bRunningAfterStop = runner.IsRunning();
        }
    });
    ASSERT_EQ(runner.Start(Tool(L"ignore-term"), TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForOutput("ready "));
    ASSERT_TRUE(WaitFor([&] { return !runner.IsRunning(); }, 2s));
    runner.StopAndWait();
    EXPECT_GT(group, 0);
    EXPECT_FALSE(bRunningAfterStop);
    EXPECT_TRUE(WaitFor([&] { return !GroupHasProcesses(group); }, 2s));
    EXPECT_EQ(runner.Ends(), 0);
}

TEST(CommandLine, NextCommandStartsFromTheEndReportOfThePrevious) {
    RecordingRunner runner;
    int nStarted = 1;
    runner.SetHook([&](const _CMD_OUTPUT_STRU_* pOut) {
        // Each end starts the next echo from the reader thread until five have run, so Start must
        // work from inside an end notification.
        if (pOut->nType == CMD_OUTPUT_END && nStarted < 5) {
            ++nStarted;
            EXPECT_EQ(runner.Start(L"echo " + std::to_wstring(nStarted), TempDir(), TestEnv()), 0);
        }
    });
    ASSERT_EQ(runner.Start(L"echo 1", TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForEnds(5));
    runner.StopAndWait();
    EXPECT_EQ(runner.Output(), "1\n2\n3\n4\n5\n");
    EXPECT_EQ(runner.Ends(), 5);
}

TEST(CommandLine, StartingWhileACommandRunsStopsTheOldOne) {
    RecordingRunner runner;
    ASSERT_EQ(runner.Start(Tool(L"hang"), TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForOutput("ready "));
    pid_t group = runner.ReadyGroup();
    // The second Start must end the hanging group first; only the second command's end is
    // reported.
    ASSERT_EQ(runner.Start(L"echo second", TempDir(), TestEnv()), 0);
    ASSERT_TRUE(runner.WaitForEnds(1));
    EXPECT_TRUE(WaitFor([&] { return !GroupHasProcesses(group); }, 2s));
    runner.StopAndWait();
    EXPECT_EQ(runner.Ends(), 1);
    EXPECT_NE(runner.Output().find("second\n"), std::string::npos);
}

// A reader blocked on the "UI thread" is released by the pump that the waiting thread runs.
TEST(CommandLine, StopAndWaitPumpsWhileAReaderIsBlockedOnTheWaiter) {
    RecordingRunner runner;
    std::mutex mutex;
    std::condition_variable cv;
    bool bQueued = false;
    bool bHandled = false;
    runner.SetHook([&](const _CMD_OUTPUT_STRU_* pOut) {
        if (pOut->nType != CMD_OUTPUT_DATA) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        bQueued = true;
        cv.notify_all();
        // The reader thread stays blocked inside its first data notification until the waiting
        // thread's pump sets bHandled; without that pump StopAndWait could never join the reader.
        cv.wait(lock, [&] { return bHandled; });
    });
    ASSERT_EQ(runner.Start(Tool(L"hang"), TempDir(), TestEnv()), 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return bQueued; }) || bQueued);
    }
    pid_t group = runner.ReadyGroup();
    runner.StopAndWait([&] {
        std::lock_guard<std::mutex> lock(mutex);
        bHandled = true;
        cv.notify_all();
    });
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_TRUE(WaitFor([&] { return !GroupHasProcesses(group); }, 2s));
    EXPECT_EQ(runner.Ends(), 0);
}

// The reader reporting an end starts one more command while StopAndWait waits for it: that command
// is stopped and its reader joined too.
TEST(CommandLine, StopAndWaitAlsoEndsACommandStartedMeanwhile) {
    RecordingRunner runner;
    std::mutex mutex;
    std::condition_variable cv;
    bool bInEnd = false;
    bool bRelease = false;
    runner.SetHook([&](const _CMD_OUTPUT_STRU_* pOut) {
        if (pOut->nType != CMD_OUTPUT_END) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        bInEnd = true;
        cv.notify_all();
        // The reader sits in the end notification until the pump releases it, then starts a new
        // hanging command while StopAndWait is still waiting.
        cv.wait(lock, [&] { return bRelease; });
        lock.unlock();
        EXPECT_EQ(runner.Start(Tool(L"hang"), TempDir(), TestEnv()), 0);
    });
    ASSERT_EQ(runner.Start(Tool(L"exit"), TempDir(), TestEnv()), 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return bInEnd; }));
    }
    runner.StopAndWait([&] {
        std::lock_guard<std::mutex> lock(mutex);
        bRelease = true;
        cv.notify_all();
    });
    EXPECT_FALSE(runner.IsRunning());
    // No uncollected shell may remain, proving the command started meanwhile was also stopped and
    // reaped.
    EXPECT_EQ(CountShellChildren(), 0);
    EXPECT_EQ(runner.Ends(), 1);
}

TEST(CommandLine, DestroyingARunningRunnerEndsTheCommand) {
    pid_t group = 0;
    auto start = std::chrono::steady_clock::now();
    {
        RecordingRunner runner;
        ASSERT_EQ(runner.Start(Tool(L"ignore-term"), TempDir(), TestEnv()), 0);
        ASSERT_TRUE(runner.WaitForOutput("ready "));
        group = runner.ReadyGroup();
    }
    // Destruction must stop and reap the SIGTERM-ignoring tree within three seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(WaitFor([&] { return !GroupHasProcesses(group); }, 2s));
}

}  // namespace

namespace {

// A stop asked on a command's reader thread ends that command, never one started meanwhile by
// another thread (a new build may start as soon as the old one has sent its end notice).
TEST(CommandLine, StopOnAReaderThreadLeavesANewerCommandRunning) {
    RecordingRunner runner;
    std::atomic<bool> bHooked{false};
    runner.SetHook([&](const _CMD_OUTPUT_STRU_* pOut) {
        // exchange makes the hook act once, on the first data chunk only.
        if (pOut->nType != CMD_OUTPUT_DATA || bHooked.exchange(true)) {
            return;
        }
        // The newer command is started on another thread and joined before Stop runs, so the stop
        // on the reader thread is issued while the newer command is current.
        std::thread([&] { EXPECT_EQ(runner.Start(L"sleep 0.2; echo second", TempDir(), TestEnv()), 0); }).join();
        runner.Stop();
    });
    ASSERT_EQ(runner.Start(L"echo first; sleep 30", TempDir(), TestEnv()), 0);
    EXPECT_TRUE(runner.WaitForOutput("second"));
    EXPECT_TRUE(runner.WaitForEnds(1));
    runner.StopAndWait();
    // The first command, being stopped, reports no end; the single end belongs to the newer
    // command.
    EXPECT_EQ(runner.Ends(), 1);
}

}  // namespace
