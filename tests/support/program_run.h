#pragma once
// The real program run on a fresh copy of the demo SDK: the copy, a run with its output in files (or
// standard output through a pipe), a deadline after which it is killed, and waits on what a run leaves.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

namespace testsupport {

// Where the program lies in the SDK.
constexpr const char* kProgramRel = "tools/orvanta/bin/orvanta";

// Lays out a fresh copy of the demo SDK as tree's "sdk", the program under test (ORVANTA_EXE) in it,
// and an empty "home" beside it for a run's settings and output. The SDK's path; empty when
// ORVANTA_EXE is not set.
inline std::string CopyDemoSdk(const TempTree& tree) {
    namespace fs = std::filesystem;
    const char* exe = std::getenv("ORVANTA_EXE");
    if (exe == nullptr) {
        return "";
    }
    const std::string sdk = tree.Path("sdk");
    fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk", sdk, fs::copy_options::recursive);
    fs::copy_file(exe, sdk + "/" + kProgramRel, fs::copy_options::overwrite_existing);
    fs::create_directories(tree.Path("home"));
    return sdk;
}

// A test on a fresh copy of the demo SDK (see CopyDemoSdk); Base is the test's gtest base.
template <class Base = ::testing::Test>
class DemoSdkTest : public Base {
  protected:
    void SetUp() override {
        m_sdk = CopyDemoSdk(m_tree);
        ASSERT_FALSE(m_sdk.empty()) << "ORVANTA_EXE not set";
    }

    std::string Sdk(const std::string& rel) const { return m_sdk + "/" + rel; }

    TempTree m_tree{kLoggedFolderMax};
    std::string m_sdk;
};

// How a run is started. By default: no display, settings kept out of the user's home, root's rights.
struct Launch {
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    // As nobody (group nobody, with groups beside it) when the tests run as root, who may do anything.
    bool bUnprivileged = false;
    std::vector<gid_t> groups;
    std::optional<rlim_t> openFileLimit;  // as "ulimit -n" sets it
    std::optional<rlim_t> fileSizeLimit;  // as "ulimit -f" sets it, in bytes
    // A file-size limit that is reached is then an error of the write, never the end of the program.
    bool bIgnoreFileSizeSignal = false;
    // Standard output read here through a pipe: a file would fall under the run's own file-size limit.
    bool bOutThroughPipe = false;
    // Sent before the program's first instruction: blocked across exec, it waits until the program
    // unblocks it.
    int nSignalAtStart = 0;
};

// The signals a terminal or a desktop ends a program with.
constexpr int kCloseSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A running copy of the program, standard output and error going to outDir/<tag>.out and .err.
class Process {
  public:
    Process(const std::string& exe, const std::vector<std::string>& args, const std::string& outDir,
            const std::string& tag, const Launch& launch = Launch())
        : m_outPath(outDir + "/" + tag + ".out"), m_errPath(outDir + "/" + tag + ".err") {
        int fds[2] = {-1, -1};
        if (launch.bOutThroughPipe && pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        sigset_t closeSignals;
        sigemptyset(&closeSignals);
        for (const int sig : kCloseSignals) {
            sigaddset(&closeSignals, sig);
        }
        sigset_t oldMask;
        if (launch.nSignalAtStart != 0) {
            pthread_sigmask(SIG_BLOCK, &closeSignals, &oldMask);
        }
        m_pid = fork();
        if (m_pid == 0) {
            StartInChild(exe, args, outDir, launch, fds[1]);
        }
        if (launch.nSignalAtStart != 0) {
            if (m_pid > 0) {
                kill(m_pid, launch.nSignalAtStart);
            }
            pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        }
        if (launch.bOutThroughPipe) {
            m_bOutThroughPipe = true;
            close(fds[1]);
            ReadOutInTheBackground(fds[0]);
        }
    }
    ~Process() {
        if (m_pid > 0 && !m_bReaped) {
            kill(m_pid, SIGKILL);
            Wait(std::chrono::seconds(10));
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
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_bReaped = true;
                m_exitCode = -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return m_exitCode;
    }

    // Everything written to standard output; through a pipe, only once the process has ended.
    std::string Out() {
        if (!m_bOutThroughPipe) {
            return TempTree::ReadFile(m_outPath);
        }
        if (m_reader.joinable()) {
            m_reader.join();
        }
        return m_out;
    }
    std::string Err() const { return TempTree::ReadFile(m_errPath); }

  private:
    [[noreturn]] void StartInChild(const std::string& exe, const std::vector<std::string>& args,
                                   const std::string& outDir, const Launch& launch, int outPipe) const {
        // A test runner started in the background may ignore some of them; the program must see them
        // as a terminal or a desktop sends them.
        for (const int sig : kCloseSignals) {
            signal(sig, SIG_DFL);
        }
        const int out = outPipe >= 0 ? outPipe : open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        // An unattended run on a server: no display; settings kept out of the user's home.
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
        if (launch.bIgnoreFileSizeSignal) {
            signal(SIGXFSZ, SIG_IGN);
        }
        if (!SetLimit(RLIMIT_FSIZE, launch.fileSizeLimit) || !SetLimit(RLIMIT_NOFILE, launch.openFileLimit)) {
            _exit(126);
        }
        constexpr uid_t kNobody = 65534;
        if (launch.bUnprivileged && geteuid() == 0 &&
            (setgroups(launch.groups.size(), launch.groups.data()) != 0 || setgid(kNobody) != 0 ||
             setuid(kNobody) != 0)) {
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

    static bool SetLimit(int resource, std::optional<rlim_t> value) {
        const rlimit limit{value.value_or(0), value.value_or(0)};
        return !value || setrlimit(resource, &limit) == 0;
    }

    void ReadOutInTheBackground(int readFd) {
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

    pid_t m_pid = -1;
    bool m_bReaped = false;
    int m_exitCode = -1;
    std::string m_outPath;
    std::string m_errPath;
    bool m_bOutThroughPipe = false;
    std::string m_out;  // through a pipe: the reader thread's until it is joined
    std::thread m_reader;
};

struct RunResult {
    int exitCode = -1;  // -1: did not end in time (it was killed)
    std::string out;
    std::string err;
};

// Runs the program to its end, or until timeout (it is then killed).
inline RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                            const std::string& outDir, std::chrono::milliseconds timeout,
                            const std::string& tag = "run", const Launch& launch = Launch()) {
    Process process(exe, args, outDir, tag, launch);
    RunResult result;
    result.exitCode = process.Wait(timeout);
    result.out = process.Out();
    result.err = process.Err();
    return result;
}

// Whether pid is a process that has not ended (a zombie has).
inline bool IsAlive(pid_t pid) {
    const std::string stat = TempTree::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits until pid has ended; false when it is still there after timeout.
inline bool WaitUntilGone(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (IsAlive(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !IsAlive(pid);
}

// The first compile step of the SDK never ends: it writes its pid into pidPath and sleeps.
inline void HangFirstModule(const std::string& sdk, const std::string& pidPath) {
    std::ofstream(sdk + "/src/drv/Makefile", std::ios::binary | std::ios::trunc)
        << "all:\n\t@echo drv hangs; echo $$$$ > " << pidPath
        << "; exec sleep 600\nclean:\n\t@echo clean drv\ncheck:\n\t@echo 'OV BUILD [SUCCESS]'\n";
}

// The pid written whole (up to its line end) into path; -1 when none came in time.
inline pid_t WaitForPidFile(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = TempTree::ReadFile(path);
        if (!text.empty() && text.back() == '\n') {
            return static_cast<pid_t>(std::stol(text));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// The newest step log of the demo SDK's first compile (UTF-16LE), its ASCII characters only, line
// ends as LF.
inline std::string StepLogText(const std::string& sdk) {
    namespace fs = std::filesystem;
    const fs::path dir = sdk + "/Target/delivery/demo_meter_Release/log/CCO/drv";
    std::vector<fs::path> logs;
    if (fs::exists(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            logs.push_back(entry.path());
        }
    }
    if (logs.empty()) {
        return "";
    }
    const std::string bytes = TempTree::ReadFile(std::max_element(logs.begin(), logs.end())->string());
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (bytes[i + 1] == 0 && bytes[i] != '\r') {
            text.push_back(bytes[i]);
        }
    }
    return text;
}

// Its last line.
inline std::string LastStepLogLine(const std::string& sdk) {
    std::string text = StepLogText(sdk);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text.substr(text.rfind('\n') + 1);
}

// Every file below the root, with its bytes, in path order: what a run must leave byte-identical.
inline std::vector<std::pair<std::string, std::string>> SdkSnapshot(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.emplace_back(entry.path().string(), TempTree::ReadFile(entry.path().string()));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// demo_meter built for product type CCO only: a third of a full build, for tests that need one type.
inline void BuildCcoOnly(const std::string& sdk) {
    const std::string path = sdk + "/tools/Config/product/demo_meter.product.config";
    std::string text = TempTree::ReadFile(path);
    const std::string line = "OV_BUILD_TARGET_PRODUCT_TYPE = CCO;STA;NDM";
    const size_t pos = text.find(line);
    ASSERT_NE(pos, std::string::npos);
    text.replace(pos, line.size(), "OV_BUILD_TARGET_PRODUCT_TYPE = CCO");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The C library's text for err in the locale the program takes from the environment: in that
// locale's code set as the program writes it to standard error, or in UTF-8 as it echoes its log to
// standard output.
inline std::string ProgramErrorText(int err, bool bUtf8 = false) {
    const locale_t locale = newlocale(LC_ALL_MASK, "", nullptr);
    if (locale == nullptr) {
        return std::strerror(err);
    }
    std::string text = strerror_l(err, locale);
    const iconv_t cd =
        bUtf8 ? iconv_open("UTF-8", nl_langinfo_l(CODESET, locale)) : reinterpret_cast<iconv_t>(-1);
    freelocale(locale);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    std::string utf8(text.size() * 4, '\0');
    char* in = text.data();
    char* out = utf8.data();
    std::size_t inLeft = text.size();
    std::size_t outLeft = utf8.size();
    const bool converted = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!converted) {
        return text;
    }
    utf8.resize(utf8.size() - outLeft);
    return utf8;
}

}  // namespace testsupport
