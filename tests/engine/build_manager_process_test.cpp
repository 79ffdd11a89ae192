// The build manager with its real runner on real shell commands: a scripted make records what it was
// asked to do, so order, directories and ov.cfg are seen as the tools see them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "build_test_support.h"
#include "engine/command_line_ov.h"
#include "platform/clock.h"
#include "platform/group_end.h"
#include "platform/process.h"

using namespace enginetest;

namespace {

// Records "directory|target|OV_PRODUCT_NAME_LIST" per call; checks pass unless told otherwise.
const char* const kFakeMake = R"SH(#!/bin/sh
target="$1"
root="$(dirname "$0")"
type=$(sed -n 's/^OV_PRODUCT_NAME_LIST := *\([^ ;]*\).*/\1/p' "$root/ov.cfg" | tr -d '\r')
printf '%s|%s|%s\n' "$(basename "$PWD")" "$target" "$type" >> "$root/record.txt"
if [ -f "$root/hook_$target" ]; then . "$root/hook_$target"; exit 0; fi
case "$target" in
  *check) echo "check output of $target"; echo "OV BUILD [SUCCESS]";;
  compile_sdk|compress_sdk) echo "sdk tool output $target";;
  *) echo "tool output $target in $(basename "$PWD")";;
esac
)SH";

std::string IniFor(const fs::path& root) {
    const std::string m = "sh " + (root / "fakemake.sh").string();
    std::ostringstream ini;
    ini << "[cfg]\n"
        << "DEFAULT_MAKE_EXE_NAME=" << m << " all\n"
        << "DEFAULT_MAKE_CLEAN_EXE_NAME=" << m << " clean\n"
        << "DEFAULT_MAKE_CLEAN_ALL_EXE_NAME=" << m << " clean_all\n"
        << "DEFAULT_MAKE_CLEAN_TARGETL_LIB_EXE_NAME=" << m << " clean_target_lib\n"
        << "DEFAULT_MAKE_LINK_EXE_NAME=" << m << " link\n"
        << "DEFAULT_MAKE_UPG_EXE_NAME=" << m << " upg\n"
        << "DEFAULT_MAKE_SDK_EXE_NAME=" << m << " make_sdk\n"
        << "DEFAULT_MAKE_COMPILE_SDK_EXE_NAME=" << m << " compile_sdk\n"
        << "DEFAULT_MAKE_COMPRESS_SDK_EXE_NAME=" << m << " compress_sdk\n"
        << "DEFAULT_MAKE_CHECK_EXE_NAME=" << m << " check\n"
        << "DEFAULT_MAKE_CHECK_LINK_EXE_NAME=" << m << " link_check\n"
        << "DEFAULT_MAKE_CHECK_ZUPG_EXE_NAME=" << m << " zupg_check\n"
        << "DEFAULT_MAKE_CHECK_SDK_EXE_NAME=" << m << " sdk_check\n"
        << "DEFAULT_MAKE_CHECK_SDK_ZIP_EXE_NAME=" << m << " sdk_zip_check\n";
    return ini.str();
}

// Wall-clock bounds hold for the optimised build; a sanitizer build on a loaded machine is slower and
// is held to the order of events alone.
#ifdef NDEBUG
constexpr bool kCheckTimes = true;
#else
constexpr bool kCheckTimes = false;
#endif

// A stop of a tool that would run 30 s more ends within the group's grace and what the machine adds
// under load: the grace plus 5 s holds beside several CPU hogs, and is still far from the 30 s.
constexpr std::int64_t kStopBoundMillis = platform::kTermGrace.count() + 5000;

const std::string kMisbehave = ORVANTA_SOURCE_DIR "/tests/fixtures/misbehave.sh";

// A process of the group runs (a zombie waiting to be collected does not count).
bool GroupHasLiveProcess(pid_t group) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string strName = entry.path().filename().string();
        if (strName.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string strStat = ReadText(entry.path() / "stat");
        const std::size_t nParen = strStat.rfind(')');
        if (nParen == std::string::npos) {
            continue;
        }
        std::istringstream fields(strStat.substr(nParen + 2));
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        if (fields >> state >> ppid >> pgrp && pgrp == group && state != 'Z') {
            return true;
        }
    }
    return false;
}

// The real runner, with a call on the engine's own thread right after a command has started: a stop
// asked there is one asked from inside the engine's turn.
class StartHookRunner : public IBuildRunner {
  public:
    int StartCommand(const std::wstring& strCommand, const std::wstring& strDir) override {
        const int nResult = pRunner->StartCommand(strCommand, strDir);
        if (nResult == 0 && afterStart) {
            std::exchange(afterStart, nullptr)();
        }
        return nResult;
    }
    void RequestStop() override { pRunner->RequestStop(); }
    void StopAndWaitIdle(const std::function<void()>& pump) override { pRunner->StopAndWaitIdle(pump); }
    bool IsCommandRunning() const override { return pRunner->IsCommandRunning(); }

    std::unique_ptr<CCommandLineOV> pRunner;
    std::function<void()> afterStart;
};

// The SDK is made in a directory chosen first, since the ini names the script by its full path.
class ProcessBuildTest : public ::testing::Test {
  protected:
    ProcessBuildTest() : scratch(testsupport::MakeTempDir("orvanta-bmp")) {}
    void SetUp() override {
        // As the program is: the tools of a stopped group that outlive their shell are its to collect.
        ASSERT_TRUE(platform::BecomeChildSubreaper());
        sdk = std::make_unique<TempSdk>(IniFor(scratch));
        fs::copy(sdk->root, scratch, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        sdk.reset();
        // Rebuild over the scratch root so every path and the script agree.
        platform::SetExecutablePathForTest((scratch / "a/b/c/orvanta").string());
        LoadEnvConfigFrom(g_EnvConfig, W(scratch / "a/b/c/orvanta.ini"));
        g_EnvConfig.m_strProductName = L"demo";
        WriteText(scratch / "fakemake.sh", kFakeMake);
        globals = std::make_unique<EngineGlobals>(sink);
        manager = std::make_unique<BuildManager>(notify, prompt);
    }
    void TearDown() override {
        notify.atEnd = nullptr;  // it may hold a finished test body's locals
        manager.reset();
        globals.reset();
        platform::SetExecutablePathForTest("");
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    void SetModulesHere(const std::vector<ModuleDef>& vecDefs) {
        ClearCompileModules();
        for (const ModuleDef& def : vecDefs) {
            CompileModule module;
            module.strName = def.strName;
            module.strBuildPath = W(scratch / "mod" / platform::EncodeUtf8(def.strName));
            module.bSelected = def.bSelected;
            module.eStatus = BUILD_RESULT_WAIT;
            fs::create_directories(scratch / "mod" / platform::EncodeUtf8(def.strName));
            AddCompileModule(module);
        }
    }
    void Hook(const std::string& target, const std::string& script) {
        WriteText(scratch / ("hook_" + target), script);
    }
    // The manager on the real runner, with a hook after each command's start.
    StartHookRunner& UseStartHookRunner() {
        manager.reset();
        auto pRunner = std::make_unique<StartHookRunner>();
        StartHookRunner& runner = *pRunner;
        manager = std::make_unique<BuildManager>(notify, prompt, std::move(pRunner));
        runner.pRunner = std::make_unique<CCommandLineOV>(manager.get());
        return runner;
    }
    // A tool writes the file once it is ready.
    static bool WaitForText(const fs::path& path) {
        for (int i = 0; i < 1000 && ReadText(path).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !ReadText(path).empty();
    }
    // A guard against a hang, not a measure: a full build beside CPU hogs takes a while.
    bool WaitForEnd(int nMillis = 120000) {
        return events.WaitFor([](const auto& v) { return CountEnds(v) >= 1; }, nMillis);
    }
    std::vector<std::string> Recorded() const {
        std::vector<std::string> vecOut;
        std::istringstream in(ReadText(scratch / "record.txt"));
        for (std::string line; std::getline(in, line);) {
            vecOut.push_back(line);
        }
        return vecOut;
    }
    static std::wstring Utf16File(const fs::path& path) {
        const std::string bytes = ReadText(path);
        std::wstring text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        return text;
    }
    // Running, not merely a zombie waiting to be collected; a killed process gets a moment to die.
    static bool IsAlive(const fs::path& pidFile) {
        const std::string strPid = ReadText(pidFile);
        for (int i = 0; i < 50; ++i) {
            const std::string strStat =
                ReadText(fs::path("/proc") / std::to_string(std::stol(strPid)) / "stat");
            const std::size_t nParen = strStat.rfind(')');
            if (nParen == std::string::npos || nParen + 2 >= strStat.size() || strStat[nParen + 2] == 'Z') {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    fs::path scratch;
    std::unique_ptr<TempSdk> sdk;
    RecordingSink sink;
    std::unique_ptr<EngineGlobals> globals;
    EventLog events;
    RecordingNotify notify{events};
    RecordingPrompt prompt;
    std::unique_ptr<BuildManager> manager;
};

TEST_F(ProcessBuildTest, GoldenFullBuild) {
    SetModulesHere({{L"app"}, {L"link"}});
    g_BuildState.stOption.bSaveLog = true;
    g_BuildState.stOption.bMakeUpg = true;
    g_BuildState.stOption.bMakeSdk = true;
    g_BuildState.stOption.bCompileSdk = true;
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.Events().back(), L"finished:ok");

    EXPECT_EQ(Recorded(), (std::vector<std::string>{
                              "link|clean_all|CCO", "link|clean_all|STA", "app|all|CCO", "app|check|CCO",
                              "app|all|STA", "app|check|STA", "link|link|CCO", "link|link_check|CCO",
                              "link|link|STA", "link|link_check|STA", "link|upg|STA", "link|zupg_check|STA",
                              "link|make_sdk|STA", "link|compile_sdk|STA", "link|sdk_check|STA",
                              "link|compress_sdk|STA", "link|sdk_zip_check|STA"}));
    EXPECT_EQ(GetCompileModule(0).eStatus, BUILD_RESULT_COMPILE_SUCCESS);
    EXPECT_EQ(GetCompileModule(1).eStatus, BUILD_RESULT_COMPILE_SDK_SUCCESS);

    // Step logs: UTF-16LE with BOM, tool output in, check output out.
    const fs::path logDir = scratch / "Target/delivery/demo_Release/log";
    std::vector<fs::path> vecCompileLogs;
    for (const auto& entry : fs::directory_iterator(logDir / "CCO/app")) {
        vecCompileLogs.push_back(entry.path());
    }
    ASSERT_EQ(vecCompileLogs.size(), 1u);
    const std::string bytes = ReadText(vecCompileLogs[0]);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    const std::wstring strLog = Utf16File(vecCompileLogs[0]);
    EXPECT_NE(strLog.find(L"tool output all in app\r\n"), std::wstring::npos);
    EXPECT_NE(strLog.find(kArrow + L"Start Compile: app :CCO\r\n"), std::wstring::npos);
    EXPECT_NE(strLog.find(L"Compile app:CCO Success;"), std::wstring::npos);
    EXPECT_EQ(strLog.find(L"check output"), std::wstring::npos);
    EXPECT_EQ(strLog.find(L"Build Finish!"), std::wstring::npos);
    EXPECT_EQ(sink.IndexOf(L"check output of check"), -1);

    // The SDK tools' output reaches the step log but not the window.
    std::wstring strSdkLogs;
    for (const auto& entry : fs::directory_iterator(logDir / "SDK")) {
        strSdkLogs += Utf16File(entry.path());
    }
    EXPECT_NE(strSdkLogs.find(L"sdk tool output compile_sdk"), std::wstring::npos);
    EXPECT_NE(strSdkLogs.find(L"sdk tool output compress_sdk"), std::wstring::npos);
    EXPECT_EQ(sink.IndexOf(L"sdk tool output compile_sdk"), -1);
    EXPECT_GE(sink.IndexOf(L"tool output link in link"), 0);
}

// Mended: the failure text split between two chunks still fails the build, and the tool's whole
// process group is gone by the end notice.
TEST_F(ProcessBuildTest, FailureTextSplitAcrossChunksEndsTheGroup) {
    SetModulesHere({{L"app"}, {L"link"}});
    Hook("all",
         "sleep 30 & echo $! > \"$root/bg.pid\"\nprintf 'NV Bu'\nsleep 0.3\nprintf 'ild Error\\n'\nsleep "
         "30\n");
    const auto t0 = std::chrono::steady_clock::now();
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(events.Events().back(), L"finished:fail");
    EXPECT_EQ(GetCompileModule(0).eStatus, BUILD_RESULT_COMPILE_FAILED);
    EXPECT_EQ(GetCompileModule(0).strResult, L"Compile app:CCO Fail!!");
    EXPECT_FALSE(IsAlive(scratch / "bg.pid"));
    EXPECT_EQ(Recorded().back(), "app|all|CCO");
    // The chunk that completed the text reached the log before the failure line.
    const int nText = sink.IndexOf(L"NV Build Error");
    EXPECT_GE(nText, 0);
    EXPECT_GT(sink.IndexOf(L"Compile app:CCO Fail!!"), nText);
}

// On the failure text: the failed record first, then the command's group and the leftover pass with
// its "Path to terminate:" line (a tool of the SDK in a session of its own outlives the group), and
// only then the end notice, by which every tool is gone.
TEST_F(ProcessBuildTest, FailureTextRecordComesBeforeTheLeftoverKillAndTheEnd) {
    fs::create_directories(scratch / "tools/bin");
    fs::copy_file("/usr/bin/sleep", scratch / "tools/bin/sleeper");
    g_EnvConfig.m_strEnvPath = W(scratch / "tools/bin");
    SetModulesHere({{L"app"}, {L"link"}});
    Hook("all",
         "setsid \"$root/tools/bin/sleeper\" 30 >/dev/null 2>&1 &\necho $! > \"$root/bg.pid\"\n"
         "while [ \"$(readlink /proc/$!/exe)\" != \"$root/tools/bin/sleeper\" ]; do sleep 0.01; done\n"
         "echo 'NV Build Error'\nsleep 30\n");
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.Events().back(), L"finished:fail");
    EXPECT_EQ(CountEnds(events.Events()), 1);
    EXPECT_FALSE(IsAlive(scratch / "bg.pid"));
    const int nFail = sink.IndexOf(L"Compile app:CCO Fail!!");
    const auto vecTexts = sink.Texts();
    const auto itKilled = std::find_if(vecTexts.begin(), vecTexts.end(), [](const std::wstring& str) {
        return str.starts_with(L"Path to terminate: ") && str.ends_with(L"/tools/bin/sleeper");
    });
    ASSERT_NE(itKilled, vecTexts.end());
    const int nKilled = static_cast<int>(itKilled - vecTexts.begin());
    const int nEnd = sink.IndexOf(kArrow + L"Build Finish!");
    EXPECT_GE(nFail, 0);
    EXPECT_GT(nKilled, nFail);
    EXPECT_GT(nEnd, nKilled);
}

// An empty failure text is found in the first output of any command; the clean-all phase has no
// record to fail.
TEST_F(ProcessBuildTest, EmptyFailureTextFailsAtTheFirstOutput) {
    SetModulesHere({{L"app"}, {L"link"}});
    g_EnvConfig.m_strMakeNvFailFlag.clear();
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.Events().back(), L"finished:fail");
    EXPECT_EQ(Recorded(), std::vector<std::string>{"link|clean_all|CCO"});
    EXPECT_EQ(GetCompileModule(0).eStatus, BUILD_RESULT_WAIT);
    EXPECT_EQ(GetCompileModule(1).eStatus, BUILD_RESULT_WAIT);
}

// The failure text and the rest of its line come apart, as unbuffered standard error writes them.
struct FailureLineCase {
    const char* name;
    std::string strTool;       // misbehave.sh's arguments
    std::wstring strToolLine;  // the tool's line as kept; empty: the failure text, then a flood of "x"
};

void PrintTo(const FailureLineCase& c, std::ostream* pOut) {
    *pOut << c.name;
}

// misbehave.sh's "writes": each part in a write of its own.
std::string Writes(const std::vector<std::string>& vecParts) {
    std::string strArgs = "writes";
    for (const std::string& strPart : vecParts) {
        strArgs += " '";
        for (const char ch : strPart) {
            strArgs += ch == '\n' ? "\\n" : ch == '\r' ? "\\r" : std::string(1, ch);
        }
        strArgs += "'";
    }
    return strArgs;
}

// A first write that fills the runner's first read (one chunk) and ends with strEnd: what the tool
// writes next comes in a chunk of its own, however soon it follows.
std::string FillingAChunk(const std::string& strEnd) {
    return std::string(CCommandLine::kChunkBytes - strEnd.size() - 1, 'f') + "\n" + strEnd;
}

class FailureLineTest : public ProcessBuildTest, public ::testing::WithParamInterface<FailureLineCase> {
  protected:
    // Long lines are broken every 360 characters.
    static std::wstring Unbroken(std::wstring str) {
        for (std::size_t nAt = str.find(L"\r\n"); nAt != std::wstring::npos; nAt = str.find(L"\r\n", nAt)) {
            str.erase(nAt, 2);
        }
        return str;
    }
    static void ExpectToolLine(const std::wstring& strKept, const std::wstring& strExpected) {
        const std::wstring strLine = Unbroken(strKept);
        if (!strExpected.empty()) {
            EXPECT_EQ(strLine, strExpected);
            return;
        }
        // The flood after the failure text is read on for 4096 bytes beyond the chunk that held the
        // text (at most 4095 bytes). The tool writes the text with 8192 bytes of it at once, so the
        // bound in time is never the one reached.
        const std::wstring strFlag = L"NV Build Error";
        ASSERT_TRUE(strLine.starts_with(strFlag)) << platform::EncodeUtf8(strLine.substr(0, 40));
        const std::size_t nFlood = strLine.size() - strFlag.size();
        EXPECT_EQ(strLine.find_first_not_of(L'x', strFlag.size()), std::wstring::npos);
        EXPECT_GE(nFlood, 4096u);
        EXPECT_LE(nFlood, 4095u + 4096u);
    }
};

// The line that holds the failure text is read on to its end for a short bound before the stop: kept
// whole when the tool ends it soon, cut at the bound (in time or in bytes) when it does not. Either
// way the program's failure line begins a line of its own, in the window and in the step log.
TEST_P(FailureLineTest, FailureLineIsKeptWholeAndTheFailLineBeginsALine) {
    const FailureLineCase& c = GetParam();
    SetModulesHere({{L"app"}, {L"link"}});
    g_BuildState.stOption.bSaveLog = true;
    Hook("all", "exec sh '" + kMisbehave + "' " + c.strTool + "\n");
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.Events().back(), L"finished:fail");
    EXPECT_EQ(GetCompileModule(0).strResult, L"Compile app:CCO Fail!!");

    // The window's lines (the sink leaves stamps out).
    const std::vector<std::wstring> vecTexts = sink.Texts();
    const auto itTool = std::find_if(vecTexts.begin(), vecTexts.end(), [](const std::wstring& str) {
        return str.starts_with(L"NV Build Error");
    });
    ASSERT_NE(itTool, vecTexts.end());
    ExpectToolLine(*itTool, c.strToolLine);
    ASSERT_NE(itTool + 1, vecTexts.end());
    EXPECT_EQ(*(itTool + 1), L"Compile app:CCO Fail!!");

    // The step log's text: the same line, CR LF, then the stamped failure line.
    const fs::path logDir = scratch / "Target/delivery/demo_Release/log/CCO/app";
    ASSERT_TRUE(fs::is_directory(logDir));
    const std::wstring strLog = Utf16File(fs::directory_iterator(logDir)->path());
    const std::size_t nTool = strLog.find(L"NV Build Error");
    ASSERT_NE(nTool, std::wstring::npos);
    const std::size_t nNext = strLog.find(L"\r\n[log]", nTool);
    ASSERT_NE(nNext, std::wstring::npos);
    ExpectToolLine(strLog.substr(nTool, nNext - nTool), c.strToolLine);
    const std::wstring strFailLine = strLog.substr(nNext + 2, strLog.find(L"\r\n", nNext + 2) - nNext - 2);
    EXPECT_TRUE(strFailLine.ends_with(L" Compile app:CCO Fail!!")) << platform::EncodeUtf8(strFailLine);
}

INSTANTIATE_TEST_SUITE_P(
    ToolWrites, FailureLineTest,
    ::testing::Values(
        FailureLineCase{"RestOfTheLineLater",
                        Writes({FillingAChunk("NV Build Error"), ": duplicate id 0x0001 at line 9\n"}),
                        L"NV Build Error: duplicate id 0x0001 at line 9"},
        FailureLineCase{"CrLfCutBetweenWrites",
                        Writes({FillingAChunk("NV Build Error: duplicate id\r"), "\n"}),
                        L"NV Build Error: duplicate id"},
        // The LF comes after the bound: the CR before it ended the line.
        FailureLineCase{"LfAfterTheBound", "apart 0.5 'NV Build Error: duplicate id\\r' '\\n'",
                        L"NV Build Error: duplicate id"},
        FailureLineCase{"MoreLinesAfterTheRest",
                        Writes({FillingAChunk("NV Build Error"), ": duplicate id\nnext line\n"}),
                        L"NV Build Error: duplicate id"},
        FailureLineCase{"LineNeverEnds", "apart 0 'NV Build Error: duplicate'", L"NV Build Error: duplicate"},
        FailureLineCase{"FloodWithoutLineEnd", "unended-flood 'NV Build Error'", L""},
        // The rest of the line came in the block the chunk was cut from: it was read already.
        FailureLineCase{"RestInTheBlockAlreadyRead",
                        Writes({FillingAChunk("") + "NV Build Error" + std::string(5000, 'y') + "END\n"}),
                        L"NV Build Error" + std::wstring(5000, L'y') + L"END"},
        // The text ends in the second write: its line ends there, and what follows is another line.
        FailureLineCase{"FailureTextSplitBetweenWrites", "apart 0.1 'NV Build' ' Error\\n' 'NEXT\\n'",
                        L"NV Build Error"}),
    [](const ::testing::TestParamInfo<FailureLineCase>& info) { return std::string(info.param.name); });

TEST_F(ProcessBuildTest, StopEndsAHungToolTree) {
    SetModulesHere({{L"app"}, {L"link"}});
    Hook("all", "trap '' TERM\nsleep 30 & echo $! > \"$root/bg.pid\"\nwhile :; do sleep 1; done\n");
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForText(scratch / "bg.pid"));
    const std::int64_t t0 = platform::MonotonicMillis();
    manager->StopBuild();
    if (kCheckTimes) {
        EXPECT_LT(platform::MonotonicMillis() - t0, kStopBoundMillis);
    }
    EXPECT_EQ(events.Events().back(), L"stopped");
    EXPECT_EQ(CountEnds(events.Events()), 1);
    EXPECT_EQ(GetCompileModule(0).eStatus, BUILD_RESULT_COMPILE_STOPPED);
    EXPECT_FALSE(IsAlive(scratch / "bg.pid"));
    EXPECT_EQ(Recorded().back(), "app|all|CCO");
}

// Mended: with the demo's tool path, whose common folder takes in every tool, every stop gives the
// running command's group SIGTERM and its grace before the leftover passes, so make's clean-up runs,
// and the end notice comes only once the group is gone: a stop from the UI thread, and one asked
// from inside the engine's turn on the thread that holds it (right after a command's start).
TEST_F(ProcessBuildTest, EveryStopGivesTheGroupItsGraceBeforeTheLeftoverPassesAndTheEnd) {
    for (const bool bInsideEngineTurn : {false, true}) {
        SCOPED_TRACE(bInsideEngineTurn ? "stop inside the engine's turn" : "stop from the UI thread");
        fs::remove(scratch / "ready");
        fs::remove(scratch / "mark");
        g_EnvConfig.m_strEnvPath = L"/usr/local/bin:/usr/bin:/bin";
        SetModulesHere({{L"app"}, {L"link"}});
        Hook("clean_all", "exec sh '" + kMisbehave + "' slow-term \"$root/mark\" \"$root/ready\"\n");
        std::string strMarkAtEnd = "no end notice";
        bool bGroupAtEnd = true;
        pid_t group = 0;
        notify.atEnd = [&] {
            strMarkAtEnd = ReadText(scratch / "mark");
            bGroupAtEnd = group > 0 && GroupHasLiveProcess(group);
        };
        const int nEndsBefore = CountEnds(events.Events());
        std::int64_t t0 = 0;
        const auto stop = [&] {
            ASSERT_TRUE(WaitForText(scratch / "ready"));
            group = static_cast<pid_t>(std::stol(ReadText(scratch / "ready").substr(6)));
            t0 = platform::MonotonicMillis();
            manager->StopBuild();
        };
        if (bInsideEngineTurn) {
            UseStartHookRunner().afterStart = stop;
            manager->StartBuild(true);
        } else {
            manager->StartBuild(true);
            stop();
        }
        const std::int64_t nStopMillis = platform::MonotonicMillis() - t0;
        if (kCheckTimes) {
            EXPECT_LT(nStopMillis, kStopBoundMillis);
        }
        EXPECT_EQ(strMarkAtEnd, "cleaned\n") << "the stop took " << nStopMillis << " ms";
        EXPECT_FALSE(bGroupAtEnd) << "the end notice came before the group was gone";
        EXPECT_EQ(events.Events().back(), L"stopped");
        EXPECT_EQ(CountEnds(events.Events()), nEndsBefore + 1);
        EXPECT_EQ(Recorded().back(), "link|clean_all|CCO");
        notify.atEnd = nullptr;
    }
}

// A tool under the SDK root that a link command leaves in a session of its own (out of the
// descendant pass's reach) and that execs only after later command ends is gone by the end notice
// of a build that succeeds.
TEST_F(ProcessBuildTest, ToolExecdOutsideTheTreeLateInABuildIsGoneByTheEndNotice) {
    g_EnvConfig.m_strEnvPath = L"/usr/local/bin:/usr/bin:/bin";
    fs::copy_file("/usr/bin/sleep", scratch / "sleeper");
    SetModulesHere({{L"app"}, {L"link"}});
    Hook("link",
         "if [ \"$type\" = CCO ]; then\n"
         "  setsid sh -c 'echo $$ > \"$0/bg.pid\"; while [ ! -e \"$0/go\" ]; do sleep 0.01; done; "
         "exec \"$0/sleeper\" 30' \"$root\" >/dev/null 2>&1 </dev/null &\n"
         // The command ends once the tool is in its own session, out of the descendant pass's reach.
         "  until [ -s \"$root/bg.pid\" ]; do sleep 0.01; done\nfi\n");
    // The last check lets it exec and waits until it has.
    Hook("link_check",
         "if [ \"$type\" = STA ]; then\n  touch \"$root/go\"\n"
         "  until [ -s \"$root/bg.pid\" ] && [ \"$(readlink /proc/$(cat \"$root/bg.pid\")/exe)\" = "
         "\"$root/sleeper\" ]; do sleep 0.01; done\nfi\necho 'OV BUILD [SUCCESS]'\n");
    bool bAliveAtEnd = true;
    notify.atEnd = [&] { bAliveAtEnd = IsAlive(scratch / "bg.pid"); };
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(events.Events().back(), L"finished:ok");
    EXPECT_FALSE(bAliveAtEnd);
}

// Stop looks at every process again: a process that was there before the build and only now runs a
// tool under the SDK root is ended, however recently the last command ended.
TEST_F(ProcessBuildTest, StopEndsAToolExecdByAProcessKnownSinceTheBuildsStart) {
    g_EnvConfig.m_strEnvPath = L"/usr/local/bin:/usr/bin:/bin";
    fs::copy_file("/usr/bin/sleep", scratch / "sleeper");
    const fs::path flag = scratch / "go";
    platform::ChildProcess starter;
    ASSERT_TRUE(starter.Start("setsid sh -c 'echo $$ > \"$0\"; while [ ! -e \"" + flag.string() +
                                  "\" ]; do sleep 0.01; done; exec \"" + (scratch / "sleeper").string() +
                                  "\" 30' \"" + (scratch / "outside.pid").string() +
                                  "\" >/dev/null 2>&1 </dev/null &",
                              scratch.string(), {"PATH=/usr/bin:/bin"}));
    starter.Reap();
    // Its id is written from its own session, out of reach of the pass over this program's session.
    ASSERT_TRUE(WaitForText(scratch / "outside.pid"));
    SetModulesHere({{L"app"}, {L"link"}});
    Hook("all", "echo ready > \"$root/ready\"\nsleep 30 &\nwait\n");
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForText(scratch / "ready"));
    WriteText(flag, "x");
    const std::string strImage =
        "/proc/" + std::to_string(std::stol(ReadText(scratch / "outside.pid"))) + "/exe";
    for (int i = 0; i < 250 && fs::read_symlink(strImage) != scratch / "sleeper"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(fs::read_symlink(strImage), scratch / "sleeper");

    manager->StopBuild();

    EXPECT_FALSE(IsAlive(scratch / "outside.pid"));
    EXPECT_EQ(events.Events().back(), L"stopped");
}

// Mended: a build directory that cannot be entered is a start failure, never a build elsewhere.
TEST_F(ProcessBuildTest, MissingBuildDirectoryIsAStartFailure) {
    SetModulesHere({{L"app"}, {L"link"}});
    fs::remove_all(scratch / "mod/app");
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(GetCompileModule(0).strResult, L"Build app:CCO fail;");
    EXPECT_EQ(GetCompileModule(0).eStatus, BUILD_RESULT_COMPILE_FAILED);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"link|clean_all|CCO", "link|clean_all|STA"}));
}

struct TailCase {
    const char* pszName;
    std::string strCheckScript;
    bool bPass;
};

void PrintTo(const TailCase& c, std::ostream* os) {
    *os << c.pszName;
}

class CheckTailTest : public ProcessBuildTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(CheckTailTest, OnlyTheLast512CharactersCount) {
    SetModulesHere({{L"app"}, {L"link"}});
    g_BuildState.vecProductTypes = {L"CCO"};
    g_BuildState.stOption.bLink = false;
    Hook("check", GetParam().strCheckScript);
    manager->StartBuild(true);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(GetCompileModule(0).eStatus,
              GetParam().bPass ? BUILD_RESULT_COMPILE_SUCCESS : BUILD_RESULT_COMPILE_FAILED);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTailTest,
    ::testing::Values(
        TailCase{"MarkersLast", "printf '%0600d' 0; echo 'OV BUILD [SUCCESS]'\n", true},
        TailCase{"MarkersBeforeTheTail", "echo 'OV BUILD [SUCCESS]'; printf '%0600d' 0\n", false},
        TailCase{"FlagFirstPrefixLater", "echo '[SUCCESS]'; sleep 0.1; echo 'OV BUILD'\n", true},
        TailCase{"LowerCase", "echo 'ov build [success]'\n", false},
        TailCase{"ZeroByteDoesNotCut", "printf 'x\\000OV BUILD [SUCCESS]\\n'\n", true},
        TailCase{"NoOutput", "true\n", false},
        // One write, so one chunk longer than the kept tail.
        TailCase{"MarkersEndALongChunk", "printf '%04000d OV BUILD [SUCCESS]\\n' 0\n", true},
        TailCase{"MarkersStartALongChunk", "printf 'OV BUILD [SUCCESS] %04000d\\n' 0\n", false}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
