// Endings nobody chose, with the real program on a fresh copy of the demo SDK: a close signal to the
// refused second copy's box, a file-size limit reached by a step log, exit() called on any thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_tree.h"
#include "support/x_display.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExeRel = "tools/orvanta/bin/orvanta";

struct Launch {
    std::vector<std::pair<std::string, std::string>> setEnv;
    rlim_t nFileSizeLimit = RLIM_INFINITY;  // bytes
};

// A running copy of the program. Standard output is a pipe read here: a file would fall under the
// run's own file-size limit. Standard error goes to a file.
class Process {
  public:
    Process(const std::string& exe, const std::vector<std::string>& args, const std::string& home,
            const std::string& tag, const Launch& launch)
        : m_errPath(home + "/" + tag + ".err") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
                signal(sig, SIG_DFL);
            }
            const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fds[1], 1);
            dup2(err, 2);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("QT_QPA_PLATFORM");
            setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            for (const auto& [name, value] : launch.setEnv) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            const rlimit limit{launch.nFileSizeLimit, launch.nFileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const auto& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        const int readFd = fds[0];
        m_reader = std::thread([this, readFd] {
            char buffer[4096];
            for (ssize_t n; (n = read(readFd, buffer, sizeof(buffer))) != 0;) {
                if (n > 0) {
                    m_out.append(buffer, static_cast<size_t>(n));
                } else if (errno != EINTR) {
                    break;
                }
            }
            close(readFd);
        });
    }
    ~Process() {
        if (m_pid > 0 && !m_bReaped) {
            kill(m_pid, SIGKILL);
            Wait(10s);
        }
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_pid; }

    // The exit code, 128 + the signal that ended it, or -1 when it did not end in time (it is then
    // killed).
    int Wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_bReaped && m_pid > 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_bReaped = true;
                m_nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_bReaped = true;
                m_nExitCode = -1;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return m_nExitCode;
    }

    // Everything written to standard output; only once the process has ended.
    std::string Out() {
        if (m_reader.joinable()) {
            m_reader.join();
        }
        return m_out;
    }
    std::string Err() const { return testsupport::TempTree::ReadFile(m_errPath); }

  private:
    pid_t m_pid = -1;
    bool m_bReaped = false;
    int m_nExitCode = -1;
    std::string m_errPath;
    std::string m_out;  // the reader thread's until it is joined
    std::thread m_reader;
};

bool IsAlive(pid_t pid) {
    const std::string stat = testsupport::TempTree::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool WaitUntilGone(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (IsAlive(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    return !IsAlive(pid);
}

bool WaitUntilMissing(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    return !fs::exists(path);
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

class EndingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* exe = std::getenv("ORVANTA_EXE");
        ASSERT_NE(exe, nullptr) << "ORVANTA_EXE not set";
        m_sdk = m_tree.Path("sdk");
        fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk", m_sdk, fs::copy_options::recursive);
        fs::copy_file(exe, Sdk(kExeRel), fs::copy_options::overwrite_existing);
        fs::create_directories(Home());
    }

    std::string Sdk(const std::string& rel) const { return m_sdk + "/" + rel; }
    std::string Home() const { return m_tree.Path("home"); }

    std::unique_ptr<Process> Start(const std::vector<std::string>& args, const std::string& tag,
                                   const Launch& launch = Launch()) {
        return std::make_unique<Process>(Sdk(kExeRel), args, Home(), tag, launch);
    }

    // The first compile step never ends: it records its pid and sleeps.
    void HangFirstModule() {
        m_tree.Write("sdk/src/drv/Makefile", "all:\n\t@echo drv hangs; echo $$$$ > " + Home() +
                                                 "/hung.pid; exec sleep 600\nclean:\n\t@echo clean drv\n"
                                                 "check:\n\t@echo 'OV BUILD [SUCCESS]'\n");
    }

    pid_t WaitForHungPid(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = m_tree.Read("home/hung.pid");
            if (!text.empty() && text.back() == '\n') {
                return static_cast<pid_t>(std::stol(text));
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    testsupport::TempTree m_tree;
    std::string m_sdk;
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
        xcb_window_t box = 0;
        for (const auto deadline = std::chrono::steady_clock::now() + 30s;
             box == 0 && std::chrono::steady_clock::now() < deadline;) {
            box = client.FindMappedWindow("Orvanta");
            std::this_thread::sleep_for(50ms);
        }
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
    limited.nFileSizeLimit = kLimit;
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
    std::map<std::string, int> expected;
    for (const auto& entry : fs::recursive_directory_iterator(Sdk("Target"))) {
        if (entry.path().parent_path().filename() == "drv" && entry.path().extension() == ".log") {
            expected[kTold + entry.path().string() + ": File too large!"] = 1;
        }
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(told, expected) << err;
    // The tool kept the default disposition: the limit ended it by SIGXFSZ, as it would outside.
    EXPECT_EQ(m_tree.Read("home/tool.status"), std::to_string(128 + SIGXFSZ) + "\n");
    EXPECT_EQ(ProcessesWorkingIn(m_sdk), std::vector<pid_t>{}) << "tools left running";
}

// A library calls exit() on a thread whose end the orderly end waits for (a reader it stops), or on
// the UI thread while a reader never returns: the end is bounded, the tools go with it, and the run
// counts as cut short.
TEST_F(EndingsTest, ExitOnAnyThreadEndsTheRunWithinSecondsWithOne) {
    const char* shim = std::getenv("ORVANTA_EXIT_SHIM");
    ASSERT_NE(shim, nullptr) << "ORVANTA_EXIT_SHIM not set";
    HangFirstModule();
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // files for the shim, each taken before the next is laid
    };
    const Case cases[] = {
        {"a reader calls exit()", {"exit-in-reader"}},
        {"the UI thread calls exit() while a reader never returns", {"stick-reader", "exit-in-ui"}},
    };
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    Launch preloaded;
    // A sanitizer build wants its runtime first; the shim comes before it here.
    preloaded.setEnv = {
        {"LD_PRELOAD", shim},
        {"ORVANTA_SHIM_DIR", Home()},
        {"ASAN_OPTIONS", std::string(asanOptions ? asanOptions : "") + ":verify_asan_link_order=0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Home() + "/hung.pid");
        auto run = Start({"-bg", "-autoexit", "-product:demo_meter"}, "exit", preloaded);
        const pid_t hung = WaitForHungPid(60s);
        ASSERT_GT(hung, 0) << run->Err();
        for (const auto& step : c.steps) {
            m_tree.Write("home/" + step, "");
            ASSERT_TRUE(WaitUntilMissing(Home() + "/" + step, 30s)) << step << " was not taken\n"
                                                                    << run->Err();
        }
        EXPECT_EQ(run->Wait(30s), 1) << run->Err();
        EXPECT_TRUE(WaitUntilGone(hung, 5s)) << "the hung tool outlived the program";
    }
}

}  // namespace
