#pragma once
// The demo SDK copied into a temporary folder and loaded through the engine as the program loads
// demo_meter; builds run with real make and the host compiler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "build_test_support.h"
#include "core/product_config_parser.h"

namespace enginetest {

inline bool HaveTools() {
    return std::system("command -v make >/dev/null 2>&1 && command -v cc >/dev/null 2>&1") == 0;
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

}  // namespace enginetest
