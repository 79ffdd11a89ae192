// Figures of the build engine with real processes: its overhead against a plain shell running the
// same commands, the throughput of a flooding tool through runner, adapter, log sink and step log,
// and the latency of a stop when the tool tree ignores SIGTERM.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/log.h"
#include "core/prompt.h"
#include "engine/build_manager.h"
#include "engine/kill_build_processes.h"
#include "engine/leftover_killer.h"
#include "platform/exe_path.h"
#include "platform/process.h"
#include "platform/text_codec.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kModules = 20;
constexpr long long kFloodBytes = 200LL * 1024 * 1024;

class NullSink : public IOutputSink {
  public:
    void OnOutputPieces(std::span<const std::u16string_view> pieces, int) override {
        for (const std::u16string_view piece : pieces) {
            m_nChars += piece.size();
        }
    }
    std::size_t m_nChars = 0;
};

class WaitNotify : public IBuildNotify {
  public:
    void OnBuildStarted() override {}
    void OnModuleChanged() override {}
    void OnBuildStopped() override { End(); }
    void OnBuildFinished(bool) override { End(); }
    void ProcessPendingCalls() override {}
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_bEnded; });
        m_bEnded = false;
    }

  private:
    void End() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = true;
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bEnded = false;
};

class DefaultPrompt : public IPrompt {
  public:
    PromptAnswer Ask(const std::wstring&, PromptButtons, PromptIcon, PromptAnswer answer) override {
        return answer;
    }
};

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

long ReadStatusKb(const char* pszKey) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(pszKey, 0) == 0) {
            return std::atol(line.c_str() + std::string(pszKey).size());
        }
    }
    return 0;
}

// An SDK root with the program three levels down, its ini naming strMake as the compile command and
// strOther as the clean-all and link commands.
fs::path MakeSdk(const std::string& strMake, int nModules, const std::string& strOther = "/bin/true") {
    char szPattern[] = "/tmp/orvanta-bench-XXXXXX";
    const fs::path root = mkdtemp(szPattern);
    WriteText(root / "ov.cfg",
              "OV_PROJECT_NAME_LIST := demo\r\nOV_PRODUCT_NAME_LIST := CCO\r\n"
              "OV_SELECT_PRODUCT_TYPE_LIST := ,CCO,\r\nOV_SAVE_COMPILE_LOG_ENABLE := NO\r\n"
              "OV_DEBUG_COMPILE_ENABLE := NO\r\n");
    WriteText(root / "target/config/product/demo_product_config.h", "#define DEMO 1\n");
    fs::create_directories(root / "target/include");
    WriteText(root / "a/b/c/orvanta", "");
    // The tool path of the demo SDK: its common folder makes the leftover passes run.
    WriteText(root / "a/b/c/orvanta.ini",
              "[cfg]\nDEFAULT_ENV_PATH=/usr/local/bin:/usr/bin:/bin\n"
              "DEFAULT_MAKE_EXE_NAME=" +
                  strMake + "\nDEFAULT_MAKE_CLEAN_ALL_EXE_NAME=" + strOther +
                  "\nDEFAULT_MAKE_LINK_EXE_NAME=" + strOther +
                  "\n"
                  "DEFAULT_MAKE_CHECK_EXE_NAME=echo 'OV BUILD [SUCCESS]'\n"
                  "DEFAULT_MAKE_CHECK_LINK_EXE_NAME=echo 'OV BUILD [SUCCESS]'\n");
    platform::SetExecutablePathForTest((root / "a/b/c/orvanta").string());
    LoadEnvConfigFrom(g_EnvConfig, platform::FromFsPath((root / "a/b/c/orvanta.ini").string()));
    // The children's environment as the program gives it: the SDK root by name, PATH from the ini.
    g_EnvConfig.InitEnvironment();
    g_EnvConfig.m_strProductName = L"demo";
    ClearCompileModules();
    for (int i = 0; i <= nModules; ++i) {
        CompileModule module;
        module.strName = i == nModules ? L"link" : L"m" + std::to_wstring(i);
        module.strBuildPath = platform::FromFsPath((root / "mod" / std::to_string(i)).string());
        module.bSelected = true;
        fs::create_directories(root / "mod" / std::to_string(i));
        AddCompileModule(module);
    }
    g_BuildState.stOption.bMakeUpg = false;
    return root;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The shell loop: the same command lines, in the same directories, run one after another by one
// shell; each is a "/bin/sh -c" as the runner starts it, so the ratio is what the engine adds.
std::string ShellScript(const fs::path& root, const std::string& strCommand) {
    std::string strScript;
    const std::string strLink = (root / "mod" / std::to_string(kModules)).string();
    const std::string strStep = "/bin/sh -c '" + strCommand + "' >/dev/null\n";
    const std::string strCheck = "/bin/sh -c \"echo 'OV BUILD [SUCCESS]'\" >/dev/null\n";
    for (int t = 0; t < 3; ++t) {
        strScript += "cd " + strLink + " && " + strStep;
    }
    for (int m = 0; m < kModules; ++m) {
        for (int t = 0; t < 3; ++t) {
            strScript += "cd " + (root / "mod" / std::to_string(m)).string() + " && " + strStep + strCheck;
        }
    }
    for (int t = 0; t < 3; ++t) {
        strScript += "cd " + strLink + " && " + strStep + strCheck;
    }
    return strScript;
}

double Median(std::vector<double> vec) {
    std::sort(vec.begin(), vec.end());
    const std::size_t n = vec.size();
    return n % 2 == 1 ? vec[n / 2] : (vec[n / 2 - 1] + vec[n / 2]) / 2.0;
}

struct OverheadFigure {
    double dEngine = 0;
    double dShell = 0;
};

// A module folder whose target is up to date: make reads its Makefile, compares two times and
// says there is nothing to do, as an SDK's modules do when nothing changed. With bSdkRules the
// Makefile first takes in shared rules that read ov.cfg through the shell, as an SDK's make files
// do on every run: a command that does almost nothing, at the cost of a real SDK's.
void WriteUpToDateMakefile(const fs::path& dir, bool bSdkRules) {
    const std::string strInclude = bSdkRules ? "include $(KERNOSTOPDIR)/rules.mk\n" : "";
    WriteText(dir / "Makefile", strInclude + ".PHONY: all\nall: out.o\nout.o: src.c\n\tcp src.c out.o\n");
    WriteText(dir / "src.c", "int x;\n");
    WriteText(dir / "out.o", "int x;\n");
    fs::last_write_time(dir / "src.c", fs::last_write_time(dir / "out.o") - std::chrono::hours(1));
}

void WriteSdkRules(const fs::path& root) {
    WriteText(root / "rules.mk",
              "OV_CFG := $(KERNOSTOPDIR)/ov.cfg\n"
              "TYPE := $(shell sed -n 's/^OV_PRODUCT_NAME_LIST *:= *//p' '$(OV_CFG)' | tr -d '\\r')\n"
              "PROJECT := $(shell awk '/^OV_PROJECT_NAME_LIST/ { print $$3 }' '$(OV_CFG)')\n"
              "CONFIG := $(shell sed -n 's/^#define *//p' "
              "'$(KERNOSTOPDIR)/target/config/product/$(PROJECT)_product_config.h')\n"
              "SRCS := $(wildcard *.c)\n");
}

// Engine and shell runs interleaved, so a machine that gets busier or quieter meanwhile weighs on both.
OverheadFigure MeasureOverhead(WaitNotify& notify, DefaultPrompt& prompt, int nRounds,
                               const std::string& strCommand, bool bSdkRules) {
    const fs::path root = MakeSdk(strCommand, kModules, strCommand);
    WriteSdkRules(root);
    for (int i = 0; i <= kModules; ++i) {
        WriteUpToDateMakefile(root / "mod" / std::to_string(i), bSdkRules);
    }
    g_BuildState.vecProductTypes = {L"CCO", L"STA", L"NDM"};
    // The runner hands its commands the SDK root by this name; the shell loop gets it the same way.
    WriteText(root / "list.sh",
              "export KERNOSTOPDIR='" + root.string() + "'\n" + ShellScript(root, strCommand));
    const std::string strShell = "/bin/sh " + (root / "list.sh").string();
    std::vector<double> vecEngine;
    std::vector<double> vecShell;
    BuildManager manager(notify, prompt);
    for (int i = 0; i < nRounds; ++i) {
        const auto t0 = Clock::now();
        manager.StartBuild(true);
        notify.Wait();
        vecEngine.push_back(Seconds(Clock::now() - t0));
        const auto t1 = Clock::now();
        if (std::system(strShell.c_str()) != 0) {
            std::printf("shell loop failed\n");
        }
        vecShell.push_back(Seconds(Clock::now() - t1));
    }
    fs::remove_all(root);
    return OverheadFigure{Median(vecEngine), Median(vecShell)};
}

struct PassFigures {
    double dBothMs = 0;          // both passes: a build's start and end, Stop, closing, the failure text
    double dMachineWideMs = 0;   // the machine-wide pass alone
    double dAfterCommandMs = 0;  // after a command's end, the machine-wide pass not due: descendants only
};

// What the leftover passes cost alone, each the median of kPasses.
PassFigures MeasurePasses() {
    constexpr int kPasses = 51;
    const fs::path root = MakeSdk("/bin/true", 1);
    std::vector<double> vecBoth;
    std::vector<double> vecMachineWide;
    std::vector<double> vecAfter;
    LeftoverKiller killer(std::chrono::hours(1));
    killer.KillAll();
    for (int i = 0; i < kPasses; ++i) {
        const auto t0 = Clock::now();
        KillBuildProcesses();
        const auto t1 = Clock::now();
        KillProcessesUnderPath(platform::FromFsPath(root.string()));
        const auto t2 = Clock::now();
        killer.KillAfterCommand();
        vecBoth.push_back(Seconds(t1 - t0) * 1000.0);
        vecMachineWide.push_back(Seconds(t2 - t1) * 1000.0);
        vecAfter.push_back(Seconds(Clock::now() - t2) * 1000.0);
    }
    fs::remove_all(root);
    return PassFigures{Median(vecBoth), Median(vecMachineWide), Median(vecAfter)};
}

int CountProcesses() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        n += !name.empty() && name.find_first_not_of("0123456789") == std::string::npos ? 1 : 0;
    }
    return n;
}

// The step commands of the overhead rows: a process that does nothing, make on an up-to-date module,
// and the same with shared SDK rules.
struct StepRow {
    const char* pszLabel;
    const char* pszCommand;
    bool bSdkRules;
};
const StepRow kStepRows[] = {
    {"/bin/true", "/bin/true", false}, {"make", "make", false}, {"make+rules", "make", true}};
constexpr int kRows = 3;

struct OverheadResult {
    OverheadFigure figures[kRows];
    PassFigures passes;
    long nPeakKb = 0;
    int nProcesses = 0;
};

// The engine runs in a child of the bench, so idle processes the bench started are outside the
// engine's own tree, as other programs' processes are. The figures come back through a pipe.
bool RunOverheadInChild(int nRounds, OverheadResult& result) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        NullSink sink;
        CLog::SetOutputSink(&sink);
        WaitNotify notify;
        DefaultPrompt prompt;
        OverheadResult out;
        out.nProcesses = CountProcesses();
        for (int i = 0; i < kRows; ++i) {
            out.figures[i] =
                MeasureOverhead(notify, prompt, nRounds, kStepRows[i].pszCommand, kStepRows[i].bSdkRules);
        }
        out.passes = MeasurePasses();
        out.nPeakKb = ReadStatusKb("VmHWM:");
        CLog::SetOutputSink(nullptr);
        const bool bOk = write(fds[1], &out, sizeof(out)) == static_cast<ssize_t>(sizeof(out));
        _exit(bOk ? 0 : 1);
    }
    close(fds[1]);
    const bool bRead = read(fds[0], &result, sizeof(result)) == static_cast<ssize_t>(sizeof(result));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return bRead && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Idle processes of the same user: forks of the bench that pause. Each dies with the bench, and the
// bench ends and collects them itself. Call only while the bench has a single thread.
class IdleProcesses {
  public:
    explicit IdleProcesses(int nCount) {
        const pid_t parent = getpid();
        for (int i = 0; i < nCount; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) {
                    _exit(0);
                }
                for (;;) {
                    pause();
                }
            }
            if (pid < 0) {
                std::printf("only %d idle processes could be started\n", i);
                break;
            }
            m_vecPids.push_back(pid);
        }
    }
    ~IdleProcesses() {
        for (pid_t pid : m_vecPids) {
            kill(pid, SIGKILL);
        }
        for (pid_t pid : m_vecPids) {
            waitpid(pid, nullptr, 0);
        }
    }
    IdleProcesses(const IdleProcesses&) = delete;
    IdleProcesses& operator=(const IdleProcesses&) = delete;
    int Count() const { return static_cast<int>(m_vecPids.size()); }

  private:
    std::vector<pid_t> m_vecPids;
};

void PrintPassRow(const std::string& strLabel, const OverheadResult& r) {
    std::printf("  %-30s both %.3f ms, machine-wide %.3f ms, after a command %.3f ms\n", strLabel.c_str(),
                r.passes.dBothMs, r.passes.dMachineWideMs, r.passes.dAfterCommandMs);
}

constexpr int kCommands = 3 + kModules * 3 * 2 + 3 * 2;

// Per command: what the shell takes, and what the engine adds to it.
void PrintOverheadRow(const std::string& strLabel, const OverheadResult& r, const char* pszGoal) {
    for (int i = 0; i < kRows; ++i) {
        const OverheadFigure& f = r.figures[i];
        std::printf("  %-30s %-10s %9.3f %9.3f %7.2f %8s %8.2f %8.2f %9ld\n", strLabel.c_str(),
                    kStepRows[i].pszLabel, f.dEngine, f.dShell, f.dEngine / f.dShell, pszGoal,
                    f.dShell * 1000.0 / kCommands, (f.dEngine - f.dShell) * 1000.0 / kCommands, r.nPeakKb);
    }
}

void Overhead(int nIdle, int nRounds) {
    OverheadResult quiet;
    OverheadResult busy;
    if (!RunOverheadInChild(nRounds, quiet)) {
        std::printf("overhead: the quiet run failed\n");
        return;
    }
    int nStarted = 0;
    bool bBusy = false;
    {
        IdleProcesses idle(nIdle);
        nStarted = idle.Count();
        bBusy = RunOverheadInChild(nRounds, busy);
    }
    std::printf("overhead: %d modules x 3 types + link, %d commands, median of %d interleaved runs\n",
                kModules, kCommands, nRounds);
    std::printf("  %-30s %-10s %9s %9s %7s %8s %8s %8s %9s\n", "", "step", "engine s", "shell s", "ratio",
                "goal", "ms/cmd", "added ms", "peak KB");
    const std::string strQuiet = "quiet (" + std::to_string(quiet.nProcesses) + " processes)";
    const std::string strBusy =
        "+" + std::to_string(nStarted) + " idle (" + std::to_string(busy.nProcesses) + " processes)";
    PrintOverheadRow(strQuiet, quiet, "<= 1.10");
    if (bBusy) {
        PrintOverheadRow(strBusy, busy, "<= 1.50");
    }
    std::printf("leftover passes, median of 51:\n");
    PrintPassRow(strQuiet, quiet);
    if (bBusy) {
        PrintPassRow(strBusy, busy);
    }
}

void Throughput(WaitNotify& notify, DefaultPrompt& prompt) {
    const std::string strLine =
        "arm-none-eabi-gcc -c -O2 -Wall -I../../include -DPRODUCT_CCO src/mod/file.c -o obj/file.o";
    const fs::path root = MakeSdk("yes '" + strLine + "' | head -c " + std::to_string(kFloodBytes), 1);
    g_BuildState.vecProductTypes = {L"CCO"};
    g_BuildState.stOption.bLink = false;
    g_BuildState.stOption.bSaveLog = true;
    BuildManager manager(notify, prompt);
    const long nRssBefore = ReadStatusKb("VmRSS:");
    const auto t0 = Clock::now();
    manager.StartBuild(true);
    notify.Wait();
    const double dSeconds = Seconds(Clock::now() - t0);
    const long nPeak = ReadStatusKb("VmHWM:");
    std::printf(
        "throughput: %.0f MB in %.2f s, %.1f MB/s (goal >= 100), peak RSS %ld KB, growth %ld KB (goal < "
        "65536)\n",
        kFloodBytes / 1048576.0, dSeconds, kFloodBytes / 1048576.0 / dSeconds, nPeak, nPeak - nRssBefore);
    g_BuildState.stOption.bLink = true;
    fs::remove_all(root);
}

void StopLatency(WaitNotify& notify, DefaultPrompt& prompt) {
    const fs::path root = MakeSdk("trap '' TERM; sleep 30 & while :; do sleep 1; done", 1);
    g_BuildState.vecProductTypes = {L"CCO"};
    BuildManager manager(notify, prompt);
    manager.StartBuild(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = Clock::now();
    manager.StopBuild();
    const double dMillis = Seconds(Clock::now() - t0) * 1000.0;
    notify.Wait();
    std::printf("stop latency: %.0f ms for a tool tree that ignores SIGTERM (goal < 1000)\n", dMillis);
    fs::remove_all(root);
}

}  // namespace

// bench_build_engine [overhead|throughput|stop] [idle processes, 3000] [rounds, 5]. The overhead figure
// runs first, while the bench has a single thread: it forks its idle processes.
int main(int argc, char** argv) {
    // As the program does before any thread or child exists: the tools of a stopped tree are its to
    // collect.
    platform::BecomeChildSubreaper();
    const std::string strOnly = argc > 1 ? argv[1] : "";
    const int nIdle = argc > 2 ? std::atoi(argv[2]) : 3000;
    const int nRounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (strOnly.empty() || strOnly == "overhead") {
        Overhead(nIdle, nRounds);
    }
    NullSink sink;
    CLog::SetOutputSink(&sink);
    WaitNotify notify;
    DefaultPrompt prompt;
    if (strOnly.empty() || strOnly == "throughput") {
        Throughput(notify, prompt);
    }
    if (strOnly.empty() || strOnly == "stop") {
        StopLatency(notify, prompt);
    }
    CLog::SetOutputSink(nullptr);
    platform::SetExecutablePathForTest("");
    return 0;
}
