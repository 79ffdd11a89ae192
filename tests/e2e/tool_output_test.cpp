// What the real program reads and shows of the tools' output: make's failure under a translated
// locale, and a line in the SDK files' own encoding.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/built_locale.h"
#include "support/program_run.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::Launch;
using testsupport::RunResult;
using testsupport::TempTree;

constexpr const char* kChineseLocale = "zh_CN.UTF-8";

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every locale variable of the test's own environment cleared: each case names its own.
const std::vector<std::string> kLocaleVariables = {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE", "LANG"};

class ToolOutputTest : public testsupport::DemoSdkTest<> {
  protected:
    void SetUp() override {
        testsupport::DemoSdkTest<>::SetUp();
        testsupport::BuildCcoOnly(m_sdk);
    }

    RunResult Run(const std::string& tag, const Launch& launch) {
        return testsupport::RunProgram(Sdk(testsupport::kProgramRel),
                                       {"-bg", "-autoexit", "-product:demo_meter"}, m_tree.Path("home"), 240s,
                                       tag, launch);
    }

    // The ini's shared preferences: Fast compile with Increment compile, step logs kept.
    void UseIncrementCompile() {
        const std::string ini = Sdk("tools/orvanta/bin/orvanta.ini");
        std::string text = TempTree::ReadFile(ini);
        for (const char* key : {"MENU_ADVANCE_FAST_COMPILE=", "MENU_ADVANCE_INCREMENT_COMPILE="}) {
            const size_t pos = text.find(key);
            ASSERT_NE(pos, std::string::npos) << key;
            text.replace(pos, text.find_first_of("\r\n", pos) - pos, std::string(key) + "YES");
        }
        WriteFile(ini, text);
    }

    // The drv step log of product type CCO (UTF-16LE), decoded.
    std::u16string DrvStepLog() const {
        const fs::path dir = Sdk("Target/delivery/demo_meter_Release/log/CCO/drv");
        std::u16string text;
        if (!fs::exists(dir)) {
            return text;
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string bytes = TempTree::ReadFile(entry.path().string());
            for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
                text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                     static_cast<unsigned char>(bytes[i + 1]) << 8));
            }
        }
        return text;
    }
};

// Whether GNU make speaks Chinese with the locale of folder: its failure line then lacks "Error".
bool MakeFailureIsTranslated(const std::string& locales, const TempTree& tree) {
    tree.Write("probe/Makefile", "all:\n\tfalse\n");
    const std::string command = "cd '" + tree.Path("probe") +
                                "' && env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LOCPATH='" + locales +
                                "' LANG=" + kChineseLocale + " make > out.txt 2>&1";
    [[maybe_unused]] const int rc = std::system(command.c_str());
    const std::string out = tree.Read("probe/out.txt");
    return out.find("make") != std::string::npos && out.find("Error") == std::string::npos;
}

// A user in a Chinese locale, by LANG or by LC_ALL: the increment compile still sees make fail, and
// the stale library of the first build is never linked.
TEST_F(ToolOutputTest, IncrementCompileSeesMakeFailUnderAChineseLocale) {
    if (access("/usr/share/locale/zh_CN/LC_MESSAGES/make.mo", R_OK) != 0) {
        GTEST_SKIP() << "GNU make's Chinese messages are not installed (Debian package make)";
    }
    static const testsupport::BuiltLocaleFolder locales("zh_CN", kChineseLocale);
    if (locales.Path().empty()) {
        GTEST_SKIP() << locales.Why();
    }
    if (!MakeFailureIsTranslated(locales.Path(), m_tree)) {
        GTEST_SKIP() << "GNU make does not print its failure in Chinese with the locale made here";
    }
    const RunResult first = Run("first", Launch());
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    UseIncrementCompile();
    ASSERT_EQ(std::system(("cp -a '" + Sdk("Target") + "' '" + m_tree.Path("first-target") + "'").c_str()),
              0);

    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {"LANG", {{"LANG", kChineseLocale}}},
        {"LC_ALL", {{"LC_ALL", kChineseLocale}, {"LANG", "C"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Sdk("Target"));
        ASSERT_EQ(
            std::system(("cp -a '" + m_tree.Path("first-target") + "' '" + Sdk("Target") + "'").c_str()), 0);
        // Newer than the first build's objects.
        std::ofstream(Sdk("src/drv/uart.c"), std::ios::app) << "\nsyntax error here\n";

        Launch launch;
        launch.unsetEnv = kLocaleVariables;
        launch.setEnv = c.env;
        launch.setEnv.emplace_back("LOCPATH", locales.Path());
        for (const auto& entry : c.env) {
            std::erase(launch.unsetEnv, entry.first);
        }
        const RunResult r = Run(c.name, launch);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("detect make Error: Compile Fail!"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Link Excute"), std::string::npos) << "the link ran: " << r.out;
    }
}

// Under UTF-8, a compiler quoting a source line in the SDK's encoding (GBK): the console (echoed on
// standard output) and the step log hold its characters, and a UTF-8 line beside it stays as it is.
TEST_F(ToolOutputTest, GbkLineOfAToolKeepsItsCharacters) {
    // The module's build prints both lines first.
    const std::string makefile = Sdk("src/drv/Makefile");
    WriteFile(makefile,
              "all: quote\n"
              ".PHONY: quote\n"
              "quote:\n"
              "\t@printf 'utf8: \\303\\251t\\303\\251\\n'\n"
              "\t@printf 'uart.c:3: // \\326\\320\\316\\304\\327\\242\\312\\315\\n'\n" +
                  TempTree::ReadFile(makefile));
    Launch launch;
    launch.unsetEnv = kLocaleVariables;
    launch.setEnv = {{"LC_ALL", "C"}};  // the program then reads tools as UTF-8
    const RunResult r = Run("gbk", launch);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // "中文注释" in UTF-8.
    EXPECT_NE(r.out.find("uart.c:3: // \xE4\xB8\xAD\xE6\x96\x87\xE6\xB3\xA8\xE9\x87\x8A\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("utf8: \xC3\xA9t\xC3\xA9\n"), std::string::npos) << r.out;
    const std::u16string log = DrvStepLog();
    EXPECT_NE(log.find(u"uart.c:3: // \u4E2D\u6587\u6CE8\u91CA\r\n"), std::u16string::npos);
    EXPECT_NE(log.find(u"utf8: \u00E9t\u00E9\r\n"), std::u16string::npos);
}

}  // namespace
