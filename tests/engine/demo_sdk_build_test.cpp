// The demo SDK built end to end through the engine with real make and the host compiler.
#include <gtest/gtest.h>

#include <cstdlib>

#include "demo_sdk_fixture.h"

using namespace enginetest;

namespace {

// Collects every regular file at any depth below dir whose extension equals strExt, dot included
// (".fw"); a missing dir gives an empty vector instead of letting the directory iterator throw.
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

TEST_F(DemoSdkBuildTest, EveryStepOfDemoMeterSucceeds) {
    EXPECT_EQ(Build(), L"finished:ok");
    // Modules 0 to 3 are the fixture's ordinary modules and must each report compile success.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GetCompileModule(i).GetStatusText(), L"Compile Success") << i;
    }
    // Module 4 carries the SDK steps: its result text joins the link, upgrade, SDK make, compile
    // and compress messages in that order.
    EXPECT_EQ(GetCompileModule(4).eStatus, BUILD_RESULT_COMPILE_SDK_SUCCESS);
    EXPECT_EQ(GetCompileModule(4).strResult,
              L"Link CCO Success; Link STA Success; Make Upg Success!Make SDK Success!Compile SDK Success!"
              L"Compress SDK Success!");
    // The delivery image folder must hold exactly two .fw files and one .zupg file.
    EXPECT_EQ(FindFiles(root / "Target/delivery/demo_meter_Release/image", ".fw").size(), 2u);
    EXPECT_EQ(FindFiles(root / "Target/delivery/demo_meter_Release/image", ".zupg").size(), 1u);
    EXPECT_FALSE(FindFiles(root / "Target/delivery/demo_meter_Release/log", ".log").empty());
}

}  // namespace
