// The demo SDK built end to end through the engine with real make and the host compiler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "build_test_support.h"
#include "core/product_config_parser.h"

using namespace enginetest;

namespace {

bool HaveTools() {
    return std::system("command -v make >/dev/null 2>&1 && command -v cc >/dev/null 2>&1") == 0;
}

std::vector<fs::path> FindFiles(const fs::path& dir, const std::string& strExt) {
    std::vector<fs::path> vecOut;
    if (!fs::exists(dir)) {
        return vecOut;
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == strExt) {
            vecOut.push_back(entry.path());
        }
    }
    return vecOut;
}

// A fresh copy of the demo SDK with the program's place in it; demo_meter loaded as the program loads
// it, every module selected, with the upgrade image and every SDK step on.
class DemoSdkBuildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveTools()) {
            GTEST_SKIP() << "make or cc missing";
        }
        root = testsupport::MakeTempDir("orvanta-demo");
        ASSERT_FALSE(root.empty());
        fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk", root, fs::copy_options::recursive);
        const fs::path exe = root / "tools/orvanta/bin/orvanta";
        WriteText(exe, "");
        platform::SetExecutablePathForTest(exe.string());
        globals = std::make_unique<EngineGlobals>(sink);
        LoadEnvConfigFrom(g_EnvConfig, W(root / "tools/orvanta/bin/orvanta.ini"));
        g_EnvConfig.InitEnvironment();
        g_EnvConfig.m_strProductName = L"demo_meter";

        std::vector<std::wstring> vecTypes;
        CModuleRows rows;
        _CUSTOM_BUILD_INFO_STRU_ custom;
        ASSERT_TRUE(CProductConfigParser().Parse(W(root / "tools/Config/product/demo_meter.product.config"),
                                                 vecTypes, rows, custom));
        ClearCompileModules();
        for (int i = 0; i < rows.GetSize(); ++i) {
            CompileModule module;
            module.strName = rows[i][0];
            module.strBuildPath = W(root) + L"/" + rows[i][1];
            module.bBuildOnce = rows[i][4] == L"YES";
            module.bSelected = true;
            module.eStatus = BUILD_RESULT_WAIT;
            AddCompileModule(module);
        }
        ASSERT_EQ(GetCompileModuleCount(), 5);
        g_BuildState.vecProductTypes = {L"CCO", L"STA"};
        g_BuildState.stOption.bSaveLog = true;
        g_BuildState.stOption.bMakeUpg = true;
        g_BuildState.stOption.bMakeSdk = true;
        g_BuildState.stOption.bCompileSdk = true;
    }
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& strLine : sink.Texts()) {
                std::fprintf(stderr, "%s\n", platform::EncodeUtf8(strLine).c_str());
            }
        }
        globals.reset();
        platform::SetExecutablePathForTest("");
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }

    // One whole build (clean all, or none with increment compile on); its end notice.
    std::wstring Build() {
        EventLog events;
        RecordingNotify notify(events);
        RecordingPrompt prompt;
        BuildManager manager(notify, prompt);
        manager.StartBuild(true);
        if (!events.WaitFor([](const auto& v) { return CountEnds(v) == 1; }, 240000)) {
            return L"no end";
        }
        return events.Events().back();
    }

    fs::path root;
    RecordingSink sink;
    std::unique_ptr<EngineGlobals> globals;
};

TEST_F(DemoSdkBuildTest, EveryStepOfDemoMeterSucceeds) {
    EXPECT_EQ(Build(), L"finished:ok");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GetCompileModule(i).GetStatusText(), L"Compile Success") << i;
    }
    EXPECT_EQ(GetCompileModule(4).eStatus, BUILD_RESULT_COMPILE_SDK_SUCCESS);
    EXPECT_EQ(GetCompileModule(4).strResult,
              L"Link CCO Success; Link STA Success; Make Upg Success!Make SDK Success!Compile SDK Success!"
              L"Compress SDK Success!");
    EXPECT_EQ(FindFiles(root / "Target/delivery/demo_meter_Release/image", ".fw").size(), 2u);
    EXPECT_EQ(FindFiles(root / "Target/delivery/demo_meter_Release/image", ".zupg").size(), 1u);
    EXPECT_FALSE(FindFiles(root / "Target/delivery/demo_meter_Release/log", ".log").empty());
}

// Mended: every output of a step is there from an earlier build, and the step's command leaves it so
// (here it does nothing): the step fails and no line says it succeeded, whichever checked step it is.
TEST_F(DemoSdkBuildTest, StepThatLeavesAnEarlierBuildsOutputsFails) {
    g_BuildState.vecProductTypes = {L"CCO"};
    ASSERT_EQ(Build(), L"finished:ok");
    g_BuildState.stOption.bIncrementCompile = true;  // no clean: the earlier outputs stay
    struct Case {
        std::wstring CEnvConfig::*pCommand;
        const wchar_t* failure;
        const wchar_t* success;
    };
    const Case cases[] = {
        {&CEnvConfig::m_strMakeCmd, L"Compile drv:CCO Fail!!", L"Compile drv:CCO Success;"},
        {&CEnvConfig::m_strMakeLinkCmd, L"LINK: CCO Fail!!", L"LINK: CCO Success!"},
        {&CEnvConfig::m_strMakeUpgCmd, L"MAKE UPGRADE IMAGE Fail!!", L"MAKE UPGRADE IMAGE Success!"},
        {&CEnvConfig::m_strMakeCompileSdkCmd, L"COMPILE SDK Fail!!", L"COMPILE SDK Success!"},
        {&CEnvConfig::m_strMakeCompressSdkCmd, L"COMPRESS SDK Fail!!", L"COMPRESS SDK Success!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::EncodeUtf8(c.failure));
        const std::wstring strCommand = g_EnvConfig.*c.pCommand;
        g_EnvConfig.*c.pCommand = L"true";
        const std::size_t nFirst = sink.Texts().size();
        EXPECT_EQ(Build(), L"finished:fail");
        const std::vector<std::wstring> vecAll = sink.Texts();
        const auto said = [&](const wchar_t* text) {
            return std::find(vecAll.begin() + static_cast<std::ptrdiff_t>(nFirst), vecAll.end(), text) !=
                   vecAll.end();
        };
        EXPECT_TRUE(said(c.failure));
        EXPECT_FALSE(said(c.success));
        g_EnvConfig.*c.pCommand = strCommand;
    }
}

}  // namespace
