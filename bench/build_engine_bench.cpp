// Figures of the build engine with real processes: its overhead against a plain shell running the
// same commands, the throughput of a flooding tool through runner, adapter, log sink and step log,
// and the latency of a stop when the tool tree ignores SIGTERM.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core/build_state.h"
#include "core/env_config.h"
#include "core/log.h"
#include "core/prompt.h"
#include "engine/build_manager.h"
#include "platform/exe_path.h"
#include "platform/text_codec.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kModules = 20;
constexpr long long kFloodBytes = 200LL * 1024 * 1024;

class NullSink : public IOutputSink {
  public:
    void OnOutputText(const std::wstring& strText, int) override { m_nChars += strText.size(); }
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

// An SDK root with the program three levels down, its ini naming strMake as the compile command.
fs::path MakeSdk(const std::string& strMake, int nModules) {
    char szPattern[] = "/tmp/orvanta-bench-XXXXXX";
    const fs::path root = mkdtemp(szPattern);
    WriteText(root / "ov.cfg",
              "OV_PROJECT_NAME_LIST := demo\r\nOV_PRODUCT_NAME_LIST := CCO\r\n"
              "OV_SELECT_PRODUCT_TYPE_LIST := ,CCO,\r\n");
    WriteText(root / "target/config/product/demo_product_config.h", "#define DEMO 1\n");
    fs::create_directories(root / "target/include");
    WriteText(root / "a/b/c/orvanta", "");
    WriteText(root / "a/b/c/orvanta.ini", "[cfg]\nDEFAULT_MAKE_EXE_NAME=" + strMake +
                                              "\nDEFAULT_MAKE_CLEAN_ALL_EXE_NAME=/bin/true\n"
                                              "DEFAULT_MAKE_LINK_EXE_NAME=/bin/true\n"
                                              "DEFAULT_MAKE_CHECK_EXE_NAME=echo 'OV BUILD [SUCCESS]'\n"
                                              "DEFAULT_MAKE_CHECK_LINK_EXE_NAME=echo 'OV BUILD [SUCCESS]'\n");
    platform::SetExecutablePathForTest((root / "a/b/c/orvanta").string());
    LoadEnvConfigFrom(g_EnvConfig, platform::FromFsPath((root / "a/b/c/orvanta.ini").string()));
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

void Overhead(WaitNotify& notify, DefaultPrompt& prompt) {
    const fs::path root = MakeSdk("/bin/true", kModules);
    g_BuildState.vecProductTypes = {L"CCO", L"STA", L"NDM"};
    // The same command lines, in the same directories, run one after another by one shell; each is
    // a "/bin/sh -c" as the runner starts it, so the figure is what the engine adds around them.
    std::string strScript;
    const std::string strLink = (root / "mod" / std::to_string(kModules)).string();
    const std::string strStep = "/bin/sh -c /bin/true\n";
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
    WriteText(root / "list.sh", strScript);

    BuildManager manager(notify, prompt);
    const auto t0 = Clock::now();
    manager.StartBuild(true);
    notify.Wait();
    const double dEngine = Seconds(Clock::now() - t0);
    const auto t1 = Clock::now();
    const int nRc = std::system(("/bin/sh " + (root / "list.sh").string()).c_str());
    const double dShell = Seconds(Clock::now() - t1);
    std::printf(
        "overhead: %d modules x 3 types, engine %.3f s, one shell %.3f s (rc %d), ratio %.2f (goal <= "
        "1.10)\n",
        kModules, dEngine, dShell, nRc, dEngine / dShell);
    fs::remove_all(root);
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

// With an argument (overhead, throughput, stop) only that figure is taken.
int main(int argc, char** argv) {
    const std::string strOnly = argc > 1 ? argv[1] : "";
    NullSink sink;
    CLog::SetOutputSink(&sink);
    WaitNotify notify;
    DefaultPrompt prompt;
    if (strOnly.empty() || strOnly == "overhead") {
        Overhead(notify, prompt);
    }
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
