// The real program on the demo SDK whose settings files hold old values commented out, under other
// names, or on lines their readers do not take, above each real key line: every step builds the
// product type it is for, those lines stay as they are, and what is saved goes to the real lines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"
#include "support/unwritable_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Puts strInsert before the line that starts with strLine, and that line's text after its first
// strFrom by strTo; false when the file has no such line.
bool EditLine(std::string& text, const std::string& strLine, const std::string& strInsert,
              const std::string& strFrom = "", const std::string& strTo = "") {
    const size_t nLine = text.find("\n" + strLine);
    if (nLine == std::string::npos) {
        return false;
    }
    if (!strFrom.empty()) {
        const size_t nFrom = text.find(strFrom, nLine);
        if (nFrom == std::string::npos) {
            return false;
        }
        text.replace(nFrom, strFrom.size(), strTo);
    }
    text.insert(nLine + 1, strInsert);
    return true;
}

// What a firmware image prints: "<project> <type> <version> (built ...)", then a line per application.
std::string ImageOutput(const std::string& image) {
    FILE* pipe = popen(("'" + image + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string out;
    char buffer[256] = {};
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    pclose(pipe);
    return out;
}

// The first line a firmware image prints: "<project> <type> <version> (built ...)".
std::string ImageBanner(const std::string& image) {
    FILE* pipe = popen(("'" + image + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    char line[256] = {};
    const bool bRead = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return bRead ? std::string(line) : std::string();
}

struct KeyLinesCase {
    const char* name;
    std::vector<std::string> args;
    std::string projectLine;   // the project the real OV_PROJECT_NAME_LIST line names before the run
    std::string projectDecoy;  // the line put above it
    std::string projectAfter;  // the real line's start after the run
};

void PrintTo(const KeyLinesCase& c, std::ostream* os) {
    *os << c.name;
}

using KeyLinesRunTest = testsupport::DemoSdkTest<::testing::TestWithParam<KeyLinesCase>>;

const std::string kProductDecoys = "#OV_PRODUCT_NAME_LIST := NDM\r\nOLD_OV_PRODUCT_NAME_LIST := NDM\r\n";
const std::string kTypesDecoy = "# OV_BUILD_TARGET_PRODUCT_TYPE = NDM (old)\r\n";

TEST_P(KeyLinesRunTest, StepsBuildTheirTypeAndCommentLinesStay) {
    const KeyLinesCase& c = GetParam();
    const std::string cfgPath = Sdk("ov.cfg");
    const std::string configPath = Sdk("tools/Config/product/demo_meter.product.config");
    std::string cfg = testsupport::TempTree::ReadFile(cfgPath);
    ASSERT_TRUE(EditLine(cfg, "OV_PROJECT_NAME_LIST", c.projectDecoy, "demo_meter", c.projectLine));
    ASSERT_TRUE(EditLine(cfg, "OV_PRODUCT_NAME_LIST", kProductDecoys));
    WriteFile(cfgPath, cfg);
    // The real types line in a form the program never writes, so that the save at the end shows.
    std::string config = testsupport::TempTree::ReadFile(configPath);
    ASSERT_TRUE(
        EditLine(config, "OV_BUILD_TARGET_PRODUCT_TYPE", kTypesDecoy, "CCO;STA;NDM", "CCO ; STA ; NDM"));
    WriteFile(configPath, config);

    const testsupport::RunResult r =
        testsupport::RunProgram(Sdk(testsupport::kProgramRel), c.args, m_tree.Path("home"), 240s);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0) << r.err;

    // Each compile and link step ran for its own type, with the project the run was for.
    const std::string delivery = Sdk("Target/delivery/demo_meter_Release/");
    for (const std::string type : {"CCO", "STA", "NDM"}) {
        EXPECT_TRUE(fs::exists(delivery + "lib/" + type + "/libdrv.a")) << "drv not compiled for " << type;
        const std::string banner = ImageBanner(delivery + "image/demo_meter_" + type + ".fw");
        EXPECT_TRUE(banner.starts_with("demo_meter " + type + " ")) << "image for " << type << ": " << banner;
    }

    const std::string cfgAfter = testsupport::TempTree::ReadFile(cfgPath);
    EXPECT_NE(cfgAfter.find(c.projectDecoy + c.projectAfter), std::string::npos) << cfgAfter;
    EXPECT_NE(cfgAfter.find(kProductDecoys + "OV_PRODUCT_NAME_LIST := "), std::string::npos) << cfgAfter;
    EXPECT_NE(testsupport::TempTree::ReadFile(configPath)
                  .find(kTypesDecoy + "OV_BUILD_TARGET_PRODUCT_TYPE = CCO;STA;NDM\r\n"),
              std::string::npos)
        << testsupport::TempTree::ReadFile(configPath);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyLinesRunTest,
    ::testing::Values(
        // The product given: ov.cfg named another project, and the comment above names none.
        KeyLinesCase{"ProductGiven",
                     {"-bg", "-autoexit", "-product:demo_meter"},
                     "demo_gateway",
                     "# OV_PROJECT_NAME_LIST := beta\r\n",
                     "OV_PROJECT_NAME_LIST := demo_meter; "},
        // The product that ov.cfg names, read at start-up: not the commented-out one.
        KeyLinesCase{"ProductFromCfg",
                     {"-bg", "-autoexit"},
                     "demo_meter",
                     "#OV_PROJECT_NAME_LIST := demo_gateway\r\n",
                     // Named already: the line stays as written.
                     "OV_PROJECT_NAME_LIST := demo_meter ; "}),
    [](const auto& info) { return std::string(info.param.name); });

// Other make variables named after the real keys stand above them in ov.cfg; a first type line stands
// above the one the parser takes; the prepay module's description names the item's switch. "-cbs:"
// ticks the item: its own line and the real switch change, every other line stays byte for byte.
using KeyLinesDecoyTest = testsupport::DemoSdkTest<::testing::Test>;

TEST_F(KeyLinesDecoyTest, OtherVariablesFirstTypeLineAndDescriptionStay) {
    const std::string cfgPath = Sdk("ov.cfg");
    const std::string configPath = Sdk("tools/Config/product/demo_meter.product.config");
    const std::string kTypeDecoys =
        "OV_PRODUCT_NAME_LIST-old := NDM\r\nOV_PRODUCT_NAME_LIST.bak := NDM\r\n"
        "$(OV_PRODUCT_NAME_LIST)_CFLAGS := -O2\r\n";
    const std::string kSwitchDecoy = "OV_APP_PREPAY_ENABLE-old := NO\r\n";
    std::string cfg = testsupport::TempTree::ReadFile(cfgPath);
    ASSERT_TRUE(EditLine(cfg, "OV_PRODUCT_NAME_LIST", kTypeDecoys));
    ASSERT_TRUE(EditLine(cfg, "OV_APP_PREPAY_ENABLE", kSwitchDecoy));
    WriteFile(cfgPath, cfg);

    const std::string kFirstTypeLine = "OV_BUILD_TARGET_PRODUCT_TYPE = STA\r\n";
    const std::string kModuleLine =
        "OV_SW_COMPILE_TAGET = prepay; app/prepay; prepayment application, switched by "
        "OV_APP_PREPAY_ENABLE; 4; NO\r\n";
    std::string config = testsupport::TempTree::ReadFile(configPath);
    ASSERT_TRUE(EditLine(config, "OV_BUILD_TARGET_PRODUCT_TYPE", kFirstTypeLine, "CCO;STA;NDM", "CCO ; NDM"));
    const size_t nModule = config.find("OV_SW_COMPILE_TAGET = prepay;");
    ASSERT_NE(nModule, std::string::npos);
    config.replace(nModule, config.find('\n', nModule) + 1 - nModule, kModuleLine);
    WriteFile(configPath, config);

    const testsupport::RunResult r = testsupport::RunProgram(
        Sdk(testsupport::kProgramRel), {"-bg", "-autoexit", "-product:demo_meter", "-cbs:APP_PREPAY"},
        m_tree.Path("home"), 240s);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0) << r.err;

    // The types of the last type line were built, each step for its own type, with the item's
    // application and not the one it excludes.
    const std::string delivery = Sdk("Target/delivery/demo_meter_Release/");
    for (const std::string type : {"CCO", "NDM"}) {
        const std::string out = ImageOutput(delivery + "image/demo_meter_" + type + ".fw");
        EXPECT_TRUE(out.starts_with("demo_meter " + type + " ")) << "image for " << type << ": " << out;
        EXPECT_NE(out.find("  app prepay\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("  app meter\n"), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(delivery + "image/demo_meter_STA.fw"));
    EXPECT_FALSE(fs::exists(delivery + "lib/STA"));

    const std::string cfgAfter = testsupport::TempTree::ReadFile(cfgPath);
    EXPECT_NE(cfgAfter.find("\n" + kTypeDecoys + "OV_PRODUCT_NAME_LIST := "), std::string::npos) << cfgAfter;
    EXPECT_NE(cfgAfter.find("\n" + kSwitchDecoy + "OV_APP_PREPAY_ENABLE := YES"), std::string::npos)
        << cfgAfter;
    const std::string configAfter = testsupport::TempTree::ReadFile(configPath);
    EXPECT_NE(configAfter.find("\n" + kModuleLine), std::string::npos) << configAfter;
    EXPECT_NE(configAfter.find("\n" + kFirstTypeLine + "OV_BUILD_TARGET_PRODUCT_TYPE = CCO;NDM\r\n"),
              std::string::npos)
        << configAfter;
    EXPECT_NE(configAfter.find(
                  "\nOV_CUSTOM_BUILD_APP_PREPAY = APP_PREPAY; OV_APP_PREPAY_ENABLE;YES; 4; prepay; YES"),
              std::string::npos)
        << configAfter;
}

}  // namespace

namespace {

// Mended: every ov.cfg key a build runs with has its line and holds what the window shows, or the
// build fails before any command, naming the key, and ov.cfg stays as it was: no firmware linked
// without its application, none built with a switch the makefiles never see.
using BuildKeysTest = testsupport::DemoSdkTest<::testing::Test>;

TEST_F(BuildKeysTest, KeyWithoutItsLineOrWithAnotherValueFailsTheBuildBeforeAnyCommand) {
    const std::string cfgPath = Sdk("ov.cfg");
    // The settings files as every start leaves them, so that only the build could change them.
    const testsupport::RunResult first = testsupport::RunProgram(
        Sdk(testsupport::kProgramRel), {"-bg", "-autoexit", "-product:demo_meter", "-cbs:no_such_item"},
        m_tree.Path("home"), 120s, "first");
    ASSERT_EQ(first.exitCode, 2) << first.out << first.err;
    const std::string cfg = testsupport::TempTree::ReadFile(cfgPath);
    const auto withLine = [&](const std::string& key, const std::string& line) {
        std::string text = cfg;
        const size_t at = text.find("\n" + key + " :=");
        EXPECT_NE(at, std::string::npos) << key;
        text.replace(at + 1, text.find('\n', at + 1) - at, line);
        return text;
    };
    struct Case {
        const char* name;
        std::string cfg;
        bool bLocked;  // ov.cfg cannot be written
        std::string told;
    };
    const Case cases[] = {
        {"application list without its line", withLine("OV_APP_COMPILE_LIST", ""), false,
         "Fail to write OV_APP_COMPILE_LIST := ,meter, into " + cfgPath + "! (no OV_APP_COMPILE_LIST line)"},
        {"SDK switch without its line", withLine("OV_MAKE_SDK_ENABLE", ""), false,
         "Fail to write OV_MAKE_SDK_ENABLE := YES into " + cfgPath + "! (no OV_MAKE_SDK_ENABLE line)"},
        // The load could not write the application list of the items.
        {"application list that could not be written",
         withLine("OV_APP_COMPILE_LIST", "OV_APP_COMPILE_LIST := ,prepay,\r\n"), true,
         "The custom build items give the applications ,meter,, but " + cfgPath +
             " holds OV_APP_COMPILE_LIST := ,prepay,!"},
    };
    for (const Case& c : cases) {
        WriteFile(cfgPath, c.cfg);
        testsupport::RunResult r;
        {
            std::optional<testsupport::UnwritableFile> locked;
            if (c.bLocked) {
                locked.emplace(cfgPath);
                if (!locked->Done()) {
                    continue;  // the file system keeps no immutable flag
                }
            }
            r = testsupport::RunProgram(Sdk(testsupport::kProgramRel),
                                        {"-bg", "-autoexit", "-product:demo_meter"}, m_tree.Path("home"),
                                        120s);
        }
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.told), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_FALSE(fs::exists(Sdk("Target"))) << c.name << ": a module was compiled";
        EXPECT_EQ(testsupport::TempTree::ReadFile(cfgPath), c.cfg) << c.name;
    }
}

}  // namespace
