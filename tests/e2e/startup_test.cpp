// The real program's start: what it says about a product configuration it cannot open, and the
// per-user lock that stands in where the SDK root cannot be locked, whatever the environment.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExeRel = "tools/orvanta/bin/orvanta";
constexpr uid_t kNobody = 65534;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own checks need descriptors (a pipe to probe memory) and fail under a low limit.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string ReadFile(const std::string& path) {
    return testsupport::TempTree::ReadFile(path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct Launch {
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    bool bUnprivileged = false;           // as the unprivileged user when the tests run as root
    std::optional<rlim_t> openFileLimit;  // as "ulimit -n" sets it
};

// A running copy of the program, its output going to files.
class Process {
  public:
    Process(const std::string& exe, const std::vector<std::string>& args, const std::string& outDir,
            const std::string& tag, const Launch& launch)
        : m_outPath(outDir + "/" + tag + ".out"), m_errPath(outDir + "/" + tag + ".err") {
        m_pid = fork();
        if (m_pid != 0) {
            return;
        }
        for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
            signal(sig, SIG_DFL);
        }
        const int out = open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", outDir.c_str(), 1);
        for (const auto& [name, value] : launch.setEnv) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        for (const auto& name : launch.unsetEnv) {
            unsetenv(name.c_str());
        }
        if (launch.bUnprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(126);
        }
        if (launch.openFileLimit) {
            const rlimit limit{*launch.openFileLimit, *launch.openFileLimit};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    ~Process() {
        if (!m_bReaped) {
            kill(m_pid, SIGKILL);
            Wait(10s);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_pid; }

    // The exit code; -1 when it did not end in time (it is then killed).
    int Wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_bReaped) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_bReaped = true;
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_bReaped = true;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return m_exitCode;
    }

    std::string Out() const { return ReadFile(m_outPath); }
    std::string Err() const { return ReadFile(m_errPath); }

  private:
    pid_t m_pid = -1;
    bool m_bReaped = false;
    int m_exitCode = -1;
    std::string m_outPath;
    std::string m_errPath;
};

bool IsGone(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* exe = std::getenv("ORVANTA_EXE");
        ASSERT_NE(exe, nullptr) << "ORVANTA_EXE not set";
        m_sdk = m_tree.Path("sdk");
        fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk", m_sdk, fs::copy_options::recursive);
        fs::copy_file(exe, Sdk(kExeRel), fs::copy_options::overwrite_existing);
        fs::create_directories(m_tree.Path("home"));
    }

    std::string Sdk(const std::string& rel) const { return m_sdk + "/" + rel; }

    std::unique_ptr<Process> Start(const std::vector<std::string>& args, const std::string& tag,
                                   const Launch& launch, const char* exeRel = kExeRel) {
        return std::make_unique<Process>(Sdk(exeRel), args, m_tree.Path("home"), tag, launch);
    }

    // The first compile step never ends: it records its pid and sleeps.
    void HangFirstModule() {
        WriteFile(Sdk("src/drv/Makefile"),
                  "all:\n\t@echo drv hangs; echo $$$$ > " + m_tree.Path("home/hung.pid") +
                      "; exec sleep 600\nclean:\n\t@echo clean drv\ncheck:\n\t@echo 'OV BUILD [SUCCESS]'\n");
    }

    pid_t WaitForHungPid(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = ReadFile(m_tree.Path("home/hung.pid"));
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

// A file that is there but cannot be opened is not "not found": the system's reason is told, with the
// path, and nothing is written. Under a low open-file limit the start itself may still find a free
// descriptor; the product then loads empty, its build is refused, and the save at the end tells why.
TEST_F(StartupTest, ProductConfigurationThatCannotBeOpenedIsToldWithItsCause) {
    const std::string config = Sdk("tools/Config/product/demo_meter.product.config");
    struct Case {
        const char* name;
        std::string product;
        mode_t mode;  // of the product configuration
        Launch launch;
        std::vector<int> exitCodes;  // 2: refused at the start; 1: the build refused
        std::string text;            // a line of standard error
    };
    Launch unprivileged;
    unprivileged.bUnprivileged = true;  // root would open a file of mode 0
    Launch fewFiles;
    fewFiles.openFileLimit = 12;
    const Case cases[] = {
        {"missing",
         "no_such_product",
         0644,
         Launch(),
         {2},
         "Unknown product: no_such_product! File not found:" +
             Sdk("tools/Config/product/no_such_product.product.config")},
        {"permission denied",
         "demo_meter",
         0,
         unprivileged,
         {2},
         "Cannot open " + config + ": Permission denied!"},
        {"too many open files",
         "demo_meter",
         0644,
         fewFiles,
         {1, 2},
         "Cannot open " + config + ": Too many open files"},
    };
    const std::string cfg = ReadFile(Sdk("ov.cfg"));
    const std::string bytes = ReadFile(config);
    for (const auto& c : cases) {
        if (c.launch.openFileLimit && kSanitized) {
            continue;
        }
        ASSERT_EQ(chmod(config.c_str(), c.mode), 0);
        Process run(Sdk(kExeRel), {"-bg", "-autoexit", "-product:" + c.product}, m_tree.Path("home"), "run",
                    c.launch);
        const int exitCode = run.Wait(60s);
        EXPECT_NE(std::find(c.exitCodes.begin(), c.exitCodes.end(), exitCode), c.exitCodes.end())
            << c.name << ": " << exitCode << "\n"
            << run.Out() << run.Err();
        const std::string err = run.Err();
        EXPECT_TRUE(err.rfind(c.text + "\n", 0) == 0 || err.find("\n" + c.text) != std::string::npos)
            << c.name << "\n"
            << err;
        EXPECT_EQ(err.find("File not found") != std::string::npos, c.product == "no_such_product") << err;
        EXPECT_EQ(ReadFile(Sdk("ov.cfg")), cfg) << c.name;
        EXPECT_EQ(ReadFile(config), bytes) << c.name;
    }
}

// A copy started from the desktop (a runtime folder of the user's) and one started from cron (none)
// take the same stand-in where the SDK root cannot be locked itself (here a root the user may not read,
// as for a network file system without flock): the second is refused.
TEST_F(StartupTest, StandInLockIsTheSameWithAndWithoutARuntimeFolder) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as a user who may not read the SDK root";
    }
    HangFirstModule();
    const char* copyRel = "tools/orvanta/bin/orvanta-copy";  // its own file locks; only the root is shared
    fs::copy_file(Sdk(kExeRel), Sdk(copyRel));
    const std::string run = m_tree.Path("run");
    fs::create_directories(run);
    for (const std::string& dir : {m_sdk, m_tree.Path("home"), run}) {
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
        }
    }
    ASSERT_EQ(chmod(run.c_str(), 0700), 0);
    ASSERT_EQ(chmod(m_sdk.c_str(), 0311), 0);
    struct stat st {};
    ASSERT_EQ(stat(m_sdk.c_str(), &st), 0);
    const std::string lock = "/tmp/orvanta-" + std::to_string(kNobody) + "/orvanta-" +
                             std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock";

    Launch desktop;
    desktop.bUnprivileged = true;
    desktop.setEnv = {{"XDG_RUNTIME_DIR", run}};
    Launch cron;
    cron.bUnprivileged = true;
    cron.unsetEnv = {"XDG_RUNTIME_DIR"};
    const std::pair<const char*, Launch> orders[][2] = {
        {{"desktop", desktop}, {"cron", cron}},
        {{"cron", cron}, {"desktop", desktop}},
    };
    for (const auto& order : orders) {
        const std::string name = std::string(order[0].first) + " then " + order[1].first;
        fs::remove(m_tree.Path("home/hung.pid"));
        auto first = Start({"-bg", "-autoexit", "-product:demo_meter"}, "first", order[0].second);
        const pid_t hung = WaitForHungPid(60s);
        ASSERT_GT(hung, 0) << name << "\n" << first->Out() << first->Err();
        EXPECT_TRUE(fs::exists(lock)) << name << ": no stand-in " << lock;

        auto second = Start({"-bg", "-autoexit", "-product:demo_meter"}, "second", order[1].second, copyRel);
        EXPECT_EQ(second->Wait(30s), 2) << name << "\n" << second->Out() << second->Err();
        EXPECT_EQ(second->Err(), "Orvanta has already been running!\n") << name;

        kill(first->Pid(), SIGTERM);
        EXPECT_EQ(first->Wait(30s), 1) << name << "\n" << first->Out() << first->Err();
        EXPECT_TRUE(IsGone(hung, 5s)) << name;
    }
    chmod(m_sdk.c_str(), 0755);
    fs::remove(lock);
}

}  // namespace
