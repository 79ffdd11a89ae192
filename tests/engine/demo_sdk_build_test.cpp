// The demo SDK built end to end through the engine with real make and the host compiler.
#include <gtest/gtest.h>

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

TEST(DemoSdkBuildTest, EveryStepOfDemoMeterSucceeds) {
    if (!HaveTools()) {
        GTEST_SKIP() << "make or cc missing";
    }
    const fs::path root = testsupport::MakeTempDir("orvanta-demo");
    fs::copy(fs::path(ORVANTA_SOURCE_DIR) / "examples/demo-sdk", root, fs::copy_options::recursive);
    const fs::path exe = root / "tools/orvanta/bin/orvanta";
    WriteText(exe, "");
    platform::SetExecutablePathForTest(exe.string());

    RecordingSink sink;
    {
        EngineGlobals globals(sink);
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

        EventLog events;
        RecordingNotify notify(events);
        RecordingPrompt prompt;
        BuildManager manager(notify, prompt);
        manager.StartBuild(true);
        ASSERT_TRUE(events.WaitFor([](const auto& v) { return CountEnds(v) == 1; }, 240000));
        EXPECT_EQ(events.Events().back(), L"finished:ok");
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(GetCompileModule(i).GetStatusText(), L"Compile Success") << i;
        }
        EXPECT_EQ(GetCompileModule(4).eStatus, BUILD_RESULT_COMPILE_SDK_SUCCESS);
        EXPECT_EQ(
            GetCompileModule(4).strResult,
            L"Link CCO Success; Link STA Success; Make Upg Success!Make SDK Success!Compile SDK Success!"
            L"Compress SDK Success!");
        EXPECT_EQ(FindFiles(root / "Target/delivery/demo_meter_Release/image", ".fw").size(), 2u);
        EXPECT_EQ(FindFiles(root / "Target/delivery/demo_meter_Release/image", ".zupg").size(), 1u);
        EXPECT_FALSE(FindFiles(root / "Target/delivery/demo_meter_Release/log", ".log").empty());
        if (HasFailure()) {
            for (const auto& strLine : sink.Texts()) {
                std::fprintf(stderr, "%s\n", platform::EncodeUtf8(strLine).c_str());
            }
        }
    }
    platform::SetExecutablePathForTest("");
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
