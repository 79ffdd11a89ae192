/*
 * Tests ParseCommandLineArgs, which turns wide arguments into AppOptions or one exact error text,
 * and DecodeProcessArgs, which turns argv into wide strings in the locale's code set. A table
 * fixes how options match. Flags match whole and in any case, with no trimming. "-product:" may
 * appear anywhere in an argument and keeps the rest as typed. "-cbs:" takes a trimmed, lowered
 * item and refuses a blank one, a later repeat wins, and the first bad argument ends the parse. A
 * second test checks that folding stays ASCII under a Turkish locale.
 */
#include "app/app_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text_codec.h"
#include "support/turkish_locale.h"

namespace {

// expected is compared only when bOk is true; a failing case checks just the return value and
// strError.
struct OptionCase {
    const char* pszName;
    std::vector<std::wstring> args;
    bool bOk;
    std::wstring strError;
    AppOptions expected;
};

// Builds an AppOptions field by field, in the order the table rows list them.
AppOptions Options(bool bBackground, bool bHideUI, bool bAutoExit, bool bCustomBuild, std::wstring strItem,
                   std::wstring strProduct) {
    AppOptions options;
    options.m_bBackground = bBackground;
    options.m_bHideUI = bHideUI;
    options.m_bAutoExit = bAutoExit;
    options.m_bCustomBuild = bCustomBuild;
    options.m_strCustomBuildItem = std::move(strItem);
    options.m_strProduct = std::move(strProduct);
    return options;
}

// With no arguments the UI is hidden and every other switch is off; failing rows carry these
// defaults but are never compared.
const AppOptions kDefaults = Options(false, true, false, false, L"", L"");

// Compares field by field, so a failure names the field that differs.
void ExpectOptions(const AppOptions& options, const AppOptions& expected) {
    EXPECT_EQ(options.m_bBackground, expected.m_bBackground);
    EXPECT_EQ(options.m_bHideUI, expected.m_bHideUI);
    EXPECT_EQ(options.m_bAutoExit, expected.m_bAutoExit);
    EXPECT_EQ(options.m_bCustomBuild, expected.m_bCustomBuild);
    EXPECT_EQ(options.m_strCustomBuildItem, expected.m_strCustomBuildItem);
    EXPECT_EQ(options.m_strProduct, expected.m_strProduct);
}

class ParseCommandLineArgsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ParseCommandLineArgsTest, FillsOptionsOrReportsExactText) {
    const OptionCase& c = GetParam();
    AppOptions options;
    std::wstring strError;
    const bool bOk = ParseCommandLineArgs(c.args, options, strError);
    EXPECT_EQ(bOk, c.bOk);
    EXPECT_EQ(strError, c.strError);
    if (!c.bOk) {
        return;
    }
    ExpectOptions(options, c.expected);
}

// Traces: "-cbs:  MAKE_SDK " is trimmed and lowered to "make_sdk". "-product:a-product:b" splits
// at the first marker, giving "a-product:b". "-bg " is unknown, because its trailing blank is
// kept. "-ShowUI" clears m_bHideUI. In stops_at_first_bad the error names "-x", so the blank
// "-cbs:" after it is never reached.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCommandLineArgsTest,
    ::testing::Values(
        OptionCase{"none", {}, true, L"", kDefaults},
        OptionCase{"background_any_case",
                   {L"-BG", L"-AutoExit", L"-ShowUI"},
                   true,
                   L"",
                   Options(true, false, true, false, L"", L"")},
        OptionCase{"product_keeps_case",
                   {L"-bg", L"-Product:Demo"},
                   true,
                   L"",
                   Options(true, true, false, false, L"", L"Demo")},
        OptionCase{"product_anywhere_in_argument",
                   {L"x-PRODUCT:Ab c "},
                   true,
                   L"",
                   Options(false, true, false, false, L"", L"Ab c ")},
        OptionCase{"product_after_first_marker",
                   {L"-product:a-product:b"},
                   true,
                   L"",
                   Options(false, true, false, false, L"", L"a-product:b")},
        OptionCase{"product_empty", {L"-product:"}, true, L"", kDefaults},
        // "-product:" is tested before "-cbs:", so this is a product name.
        OptionCase{"product_beats_cbs",
                   {L"-cbs:-product:P"},
                   true,
                   L"",
                   Options(false, true, false, false, L"", L"P")},
        OptionCase{"cbs_lowered_and_trimmed",
                   {L"-cbs:  MAKE_SDK "},
                   true,
                   L"",
                   Options(false, true, false, true, L"make_sdk", L"")},
        OptionCase{"cbs_any_case_prefix",
                   {L"-CBS:Item"},
                   true,
                   L"",
                   Options(false, true, false, true, L"item", L"")},
        OptionCase{"cbs_empty", {L"-cbs:"}, false, L"lack parameter for -cbs!", kDefaults},
        OptionCase{"cbs_blank", {L"-bg", L"-cbs:   \t"}, false, L"lack parameter for -cbs!", kDefaults},
        OptionCase{"repeated_takes_later",
                   {L"-cbs:a", L"-cbs:b", L"-product:x", L"-product:y"},
                   true,
                   L"",
                   Options(false, true, false, true, L"b", L"y")},
        OptionCase{"unknown_slash", {L"/bg"}, false, L"Unknown parameter: /bg!", kDefaults},
        OptionCase{"unknown_trailing_blank", {L"-bg "}, false, L"Unknown parameter: -bg !", kDefaults},
        OptionCase{
            "unknown_keeps_case", {L"-bg", L"-Restart"}, false, L"Unknown parameter: -Restart!", kDefaults},
        OptionCase{"unknown_empty", {L""}, false, L"Unknown parameter: !", kDefaults},
        OptionCase{"stops_at_first_bad", {L"-x", L"-cbs:"}, false, L"Unknown parameter: -x!", kDefaults}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.pszName); });

// The options and item names are ASCII: under a Turkish locale "I" still folds to "i", and a character
// beyond ASCII is kept as typed.
TEST(ParseCommandLineArgsTest, TurkishLocaleFoldsAsciiOnly) {
    // Under a Turkish locale a library lowering of "I" gives dotless i, so this shows the parser
    // folds ASCII by itself; the test is skipped where no such locale is installed.
    testsupport::ScopedTurkishLocale locale;
    if (!locale.Active()) {
        GTEST_SKIP() << testsupport::ScopedTurkishLocale::Why();
    }
    const OptionCase cases[] = {
        {"show_ui", {L"-ShowUI", L"-BG"}, true, L"", Options(true, false, false, false, L"", L"")},
        {"autoexit_capitals", {L"-AUTOEXIT"}, true, L"", Options(false, true, true, false, L"", L"")},
        {"cbs_item", {L"-CBS:Item"}, true, L"", Options(false, true, false, true, L"item", L"")},
        {"cbs_compile_sdk",
         {L"-cbs:COMPILE_SDK"},
         true,
         L"",
         Options(false, true, false, true, L"compile_sdk", L"")},
        {"cbs_dotted_capital_kept",
         {L"-cbs:\x130TEM"},
         true,
         L"",
         Options(false, true, false, true, L"\x130tem", L"")},
    };
    // SCOPED_TRACE names the failing case, since all cases share one test.
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        AppOptions options;
        std::wstring strError;
        EXPECT_TRUE(ParseCommandLineArgs(c.args, options, strError));
        EXPECT_EQ(strError, L"");
        ExpectOptions(options, c.expected);
    }
}

TEST(DecodeProcessArgsTest, LeavesOutProgramNameAndKeepsUtf8) {
    // Arguments come in the code set of the environment's locale, read once: a UTF-8 one here.
    const char* pszLcAll = std::getenv("LC_ALL");
    const bool bLcAll = pszLcAll != nullptr;
    const std::string strLcAll = bLcAll ? pszLcAll : "";
    // LC_ALL is changed only around the first LocaleCodeset call and restored at once; if the code
    // set was read earlier, the assert stops the test rather than testing another locale.
    setenv("LC_ALL", "C.UTF-8", 1);
    const std::string strCodeset = platform::LocaleCodeset();
    if (bLcAll) {
        setenv("LC_ALL", strLcAll.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    ASSERT_EQ(strCodeset, "UTF-8") << "the code set was read before the test could set it";
    // argv ends with a null, as in main, and argc 3 counts the program name, which
    // DecodeProcessArgs leaves out.
    char szProgram[] = "orvanta";
    char szBg[] = "-bg";
    // The UTF-8 bytes after the marker must come out as the two wide characters expected below.
    char szProduct[] = "-product:\xe4\xba\xa7\xe5\x93\x81";
    char* argv[] = {szProgram, szBg, szProduct, nullptr};
    const auto args = DecodeProcessArgs(3, argv);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], L"-bg");
    EXPECT_EQ(args[1], L"-product:\u4ea7\u54c1");
}

}  // namespace
