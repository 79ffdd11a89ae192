// Endings nobody chose, with the real program on a fresh copy of the demo SDK: a close signal to the
// refused second copy's box, a file-size limit reached by a step log, exit() called on any thread
// (also while standard output is stalled), and every ending while standard output is stalled.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"
#include "support/x_display.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExeRel = testsupport::kProgramRel;

using testsupport::IsAlive;
using testsupport::Launch;
using testsupport::Process;
using testsupport::WaitUntilGone;

bool WaitUntilMissing(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    return !fs::exists(path);
}

// The mapped top-level window whose title starts with strTitle; 0 when none came within 30 s.
xcb_window_t WaitForWindow(testsupport::XClient& client, const std::string& strTitle) {
    xcb_window_t window = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         window == 0 && std::chrono::steady_clock::now() < deadline;) {
        window = client.FindMappedWindow(strTitle);
        std::this_thread::sleep_for(50ms);
    }
    return window;
}

// Processes (but this test) whose working folder lies in dir: what a build left running there.
std::vector<pid_t> ProcessesWorkingIn(const std::string& dir) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        std::error_code ec;
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", ec);
        if (!ec && (cwd.string() + "/").starts_with(dir + "/") && IsAlive(std::stoi(name))) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

class EndingsTest : public testsupport::DemoSdkTest<> {
  protected:
    std::string Home() const { return m_tree.Path("home"); }

    // Standard output through a pipe: a file would fall under the run's own file-size limit.
    std::unique_ptr<Process> Start(const std::vector<std::string>& args, const std::string& tag,
                                   Launch launch = Launch()) {
        launch.bOutThroughPipe = true;
        return std::make_unique<Process>(Sdk(kExeRel), args, Home(), tag, launch);
    }

    // The first compile step never ends: it records its pid and sleeps.
    void HangFirstModule() { testsupport::HangFirstModule(m_sdk, Home() + "/hung.pid"); }

    // The first compile step floods its output, far more than a pipe holds, then never ends.
    void FloodThenHangFirstModule() {
        std::ofstream(Sdk("src/drv/Makefile"), std::ios::binary | std::ios::trunc)
            << "all:\n\t@echo $$$$ > " << Home()
            << "/hung.pid; yes 'drv floods its output' | head -c 4000000; "
            << "exec sleep 600\nclean:\n\t@echo clean drv\ncheck:\n\t@echo 'OV BUILD [SUCCESS]'\n";
    }

    // The program's standard output is a pipe (fds) that this test never reads; fds[1] is kept to
    // see it full.
    std::unique_ptr<Process> StartWithStalledOutput(const std::vector<std::string>& args,
                                                    const Launch& launch, int (&fds)[2]) {
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return nullptr;
        }
        const int nInherited = dup(fds[1]);
        std::vector<std::string> shellArgs = {
            "-c",
            "exec \"$0\" \"$@\" >&" + std::to_string(nInherited) + " " + std::to_string(nInherited) + ">&-",
            Sdk(kExeRel)};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        // bash, as dash takes no descriptor above 9.
        auto run = std::make_unique<Process>("/bin/bash", shellArgs, Home(), "stalled", launch);
        close(nInherited);
        return run;
    }

    // Full: the next write to it blocks.
    static bool WaitUntilPipeFull(int writeEnd, std::chrono::milliseconds timeout) {
        for (const auto deadline = std::chrono::steady_clock::now() + timeout;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
            pollfd out{writeEnd, POLLOUT, 0};
            if (poll(&out, 1, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    pid_t WaitForHungPid(std::chrono::milliseconds timeout) {
        return testsupport::WaitForPidFile(Home() + "/hung.pid", timeout);
    }
};

// A logout or a script's timeout while the refused copy says so: the box closes as Return would.
TEST_F(EndingsTest, CloseSignalEndsTheRefusedCopysBoxWithTwo) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.IsRunning()) << "Xvfb (Debian package xvfb) could not be started";
    HangFirstModule();
    auto first = Start({"-bg", "-autoexit", "-product:demo_meter"}, "first");
    const pid_t hung = WaitForHungPid(60s);
    ASSERT_GT(hung, 0) << first->Err();

    Launch shown;
    shown.setEnv = {{"DISPLAY", server.Display()}};
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        auto second = Start({}, "second", shown);
        testsupport::XClient client(server.Display());
        ASSERT_TRUE(client.IsConnected());
        const xcb_window_t box = WaitForWindow(client, "Orvanta");
        ASSERT_NE(box, 0u) << "the box was not shown\n" << second->Err();
        kill(second->Pid(), sig);
        EXPECT_EQ(second->Wait(10s), 2) << second->Err();
        EXPECT_NE(second->Err().find("Orvanta has already been running!"), std::string::npos)
            << second->Err();
        EXPECT_TRUE(IsAlive(hung)) << "the running copy's build must not be disturbed";
    }
    kill(first->Pid(), SIGTERM);
    EXPECT_EQ(first->Wait(30s), 1) << first->Err();
    EXPECT_TRUE(WaitUntilGone(hung, 5s));
}

// The same while start-up itself shows a box, before the window exists: a product it refuses.
TEST_F(EndingsTest, CloseSignalEndsAStartUpBoxWithOne) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.IsRunning()) << "Xvfb (Debian package xvfb) could not be started";
    std::ofstream(Sdk("tools/Config/product/demo_meter.product.config"), std::ios::app)
        << "OV_SW_COMPILE_TAGET = ../escapes; src/drv; escapes; 4; NO\n";
    Launch shown;
    shown.setEnv = {{"DISPLAY", server.Display()}};
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        auto run = Start({}, "startup", shown);
        testsupport::XClient client(server.Display());
        ASSERT_TRUE(client.IsConnected());
        const xcb_window_t box = WaitForWindow(client, "Orvanta");
        ASSERT_NE(box, 0u) << "the box was not shown\n" << run->Err();
        kill(run->Pid(), sig);
        EXPECT_EQ(run->Wait(10s), 1) << run->Err();
    }
}

// `ulimit -f` on a shared build host: the first compile prints more than its step log may hold (the
// log doubles it), then a tool of it writes past the limit itself.
TEST_F(EndingsTest, FileSizeLimitCutsAStepLogButNeverEndsTheProgram) {
    constexpr rlim_t kLimit = 100 * 1024;
    std::ofstream(Sdk("src/drv/Makefile"), std::ios::app)
        << "all: flood\n.PHONY: flood\nflood:\n"
        << "\t@awk 'BEGIN { for (i = 0; i < 2000; i++) printf \"flood %05d ...................\\n\", i }'\n"
        << "\t@head -c " << 2 * kLimit << " /dev/zero > '" << Home() << "/big.bin'; echo $$? > '" << Home()
        << "/tool.status'\n";
    Launch limited;
    limited.fileSizeLimit = kLimit;
    auto run = Start({"-bg", "-autoexit", "-product:demo_meter"}, "limited", limited);
    const int nExitCode = run->Wait(240s);
    const std::string out = run->Out();
    const std::string err = run->Err();

    EXPECT_EQ(nExitCode, 0) << err;
    EXPECT_NE(out.find("Build Finish!"), std::string::npos) << out.substr(out.rfind("Start Compile"));
    // Every step log of the flooding module (one per product type) reached the limit and is told once.
    std::map<std::string, int> told;
    const std::string kTold = "Fail to write the step log ";
    for (size_t pos = err.find(kTold); pos != std::string::npos; pos = err.find(kTold, pos + 1)) {
        ++told[err.substr(pos, err.find('\n', pos) - pos)];
    }
    // In the C library's words, in the locale the program takes from the environment.
    const std::string tooLarge = testsupport::ProgramErrorText(EFBIG);
    std::map<std::string, int> expected;
    for (const auto& entry : fs::recursive_directory_iterator(Sdk("Target"))) {
        if (entry.path().parent_path().filename() == "drv" && entry.path().extension() == ".log") {
            expected[kTold + entry.path().string() + ": " + tooLarge + "!"] = 1;
        }
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(told, expected) << err;
    // The tool kept the default disposition: the limit ended it by SIGXFSZ, as it would outside.
    EXPECT_EQ(m_tree.Read("home/tool.status"), std::to_string(128 + SIGXFSZ) + "\n");
    EXPECT_EQ(ProcessesWorkingIn(m_sdk), std::vector<pid_t>{}) << "tools left running";
}

// A library calls exit() on a thread whose end the orderly end waits for (a reader it stops), or on
// the UI thread while a reader never returns, or on a thread of its own while the UI thread is stuck
// writing to a standard output nobody reads (a stalled log collector): the end is bounded, the tools
// go with it, and the run counts as cut short.
TEST_F(EndingsTest, ExitOnAnyThreadEndsTheRunWithinSecondsWithOne) {
    const char* shim = std::getenv("ORVANTA_EXIT_SHIM");
    ASSERT_NE(shim, nullptr) << "ORVANTA_EXIT_SHIM not set";
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // files for the shim, each taken before the next is laid
        bool bStalledOutput;             // standard output a pipe that is never read, and filled
    };
    const Case cases[] = {
        {"a reader calls exit()", {"exit-in-reader"}, false},
        {"the UI thread calls exit() while a reader never returns", {"stick-reader", "exit-in-ui"}, false},
        {"a library thread calls exit() while standard output is stalled", {"exit-in-thread"}, true},
    };
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    Launch preloaded;
    // A sanitizer build wants its runtime first; the shim comes before it here.
    preloaded.setEnv = {
        {"LD_PRELOAD", shim},
        {"ORVANTA_SHIM_DIR", Home()},
        {"ASAN_OPTIONS", std::string(asanOptions ? asanOptions : "") + ":verify_asan_link_order=0"}};
    const std::vector<std::string> args = {"-bg", "-autoexit", "-product:demo_meter"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Home() + "/hung.pid");
        std::unique_ptr<Process> run;
        int stalledOut[2] = {-1, -1};
        if (c.bStalledOutput) {
            FloodThenHangFirstModule();
            run = StartWithStalledOutput(args, preloaded, stalledOut);
            ASSERT_NE(run, nullptr) << strerror(errno);
        } else {
            HangFirstModule();
            run = Start(args, "exit", preloaded);
        }
        const pid_t hung = WaitForHungPid(60s);
        ASSERT_GT(hung, 0) << run->Err();
        if (c.bStalledOutput) {
            ASSERT_TRUE(WaitUntilPipeFull(stalledOut[1], 60s)) << run->Err();
        }
        for (const auto& step : c.steps) {
            m_tree.Write("home/" + step, "");
            ASSERT_TRUE(WaitUntilMissing(Home() + "/" + step, 30s)) << step << " was not taken\n"
                                                                    << run->Err();
        }
        EXPECT_EQ(run->Wait(30s), 1) << run->Err();
        EXPECT_TRUE(WaitUntilGone(hung, 5s)) << "the hung tool outlived the program";
        EXPECT_EQ(ProcessesWorkingIn(m_sdk), std::vector<pid_t>{}) << "tools left running";
        for (const int fd : stalledOut) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
}

// Standard output that nobody reads (a stalled log collector, a pager left open, Ctrl+S in a
// terminal) holds up no ending: a close signal to a hidden run, Stop and closing the shown window
// each end the build within seconds, nothing is left running, the step log is closed in order, and
// the run ends with 1.
TEST_F(EndingsTest, StalledStandardOutputHoldsUpNoEnding) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.IsRunning()) << "Xvfb (Debian package xvfb) could not be started";
    enum class How { Signal, StopThenClose, Close };
    struct Case {
        const char* name;
        How how;
        int sig;
    };
    const Case cases[] = {
        {"SIGTERM", How::Signal, SIGTERM},     {"SIGHUP", How::Signal, SIGHUP},
        {"SIGINT", How::Signal, SIGINT},       {"Stop, then closing the window", How::StopThenClose, 0},
        {"closing the window", How::Close, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Home() + "/hung.pid");
        FloodThenHangFirstModule();
        std::vector<std::string> args = {"-bg", "-autoexit", "-product:demo_meter"};
        Launch launch;
        if (c.how != How::Signal) {
            args.push_back("-showui");
            launch.setEnv = {{"DISPLAY", server.Display()}};
        }
        int stalledOut[2] = {-1, -1};
        auto run = StartWithStalledOutput(args, launch, stalledOut);
        ASSERT_NE(run, nullptr) << strerror(errno);
        const pid_t hung = WaitForHungPid(60s);
        ASSERT_GT(hung, 0) << run->Err();
        ASSERT_TRUE(WaitUntilPipeFull(stalledOut[1], 60s)) << run->Err();

        if (c.how == How::Signal) {
            kill(run->Pid(), c.sig);
        } else {
            testsupport::XClient client(server.Display());
            ASSERT_TRUE(client.IsConnected());
            const xcb_window_t window = WaitForWindow(client, "Orvanta(Command line) - demo_meter");
            ASSERT_NE(window, 0u) << "the window was not shown\n" << run->Err();
            if (c.how == How::StopThenClose) {
                // Stop sits right of Build, at the top of the form below the menu bar.
                client.Click(window, 211, 53);
                EXPECT_TRUE(WaitUntilGone(hung, 30s)) << "Stop did not end the tool";
                EXPECT_TRUE(IsAlive(run->Pid())) << "a stop leaves the shown window open";
            }
            // A first close is now and then not handed to the window at all under Xvfb without a
            // window manager (the program sits idle, its close handling never entered); a user
            // closes again, and so does this test, within the same bound.
            for (const auto deadline = std::chrono::steady_clock::now() + 30s;
                 std::chrono::steady_clock::now() < deadline;) {
                client.SendDeleteWindow(window);
                if (WaitUntilGone(run->Pid(), 3s)) {
                    break;
                }
            }
        }
        EXPECT_EQ(run->Wait(30s), 1) << run->Err();
        EXPECT_TRUE(WaitUntilGone(hung, 5s)) << "the tool outlived the program";
        EXPECT_EQ(ProcessesWorkingIn(m_sdk), std::vector<pid_t>{}) << "tools left running";
        // Closed in order, whatever standard output did not get.
        EXPECT_NE(testsupport::StepLogText(m_sdk).find("Stop Build:"), std::string::npos)
            << testsupport::LastStepLogLine(m_sdk);
        for (const int fd : stalledOut) {
            close(fd);
        }
    }
}

}  // namespace
