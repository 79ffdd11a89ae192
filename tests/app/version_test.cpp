/*
 * Tests CVersion's format checks and parsers, the password and chip name rules, the loading and
 * saving of the version header together with ov.cfg's password line, and the dialog and menu
 * command built on them. Load and save tests write both files into a MenusSdkTree, call
 * LoadVersionConfig or SaveVersionConfigAt with a fixed clock, and compare the files byte by byte.
 * Header tests also run the system cc to learn which defines the compiler really takes. The model
 * must read and rewrite exactly those lines, leaving comments, layout and line ends as they were.
 * Every failed save must leave both files untouched and, when asked, name the file and the reason.
 */
#include "app/version.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "app/config_menu.h"
#include "app/desktop_opener.h"
#include "app/dialog_ver_psw.h"
#include "app/menus_fixture.h"
#include "core/log.h"
#include "core/packed_time.h"
#include "core/prompt.h"
#include "platform/text_codec.h"
#include "support/recording_prompt.h"
#include "support/text_sink.h"
#include "support/unwritable_file.h"

namespace {

using testsupport::RecordingPrompt;

// --- formats -------------------------------------------------------------------------------------

struct FormatCase {
    // A text and the answer expected from each of the three checks.
    const wchar_t* pszText;
    bool bProduct;
    bool bFile;
    bool bBootloader;
};

class VersionFormatTest : public ::testing::TestWithParam<FormatCase> {};

// From the cases, a product version is V, R and C with three, three and two digits. Optional B and
// SPC parts of three digits may follow once each, in either order. A file version is four
// dot-separated digit runs, a bootloader version three. Case, blanks and a second line all make
// the whole text fail.
TEST_P(VersionFormatTest, WholeTextMustMatch) {
    const FormatCase& c = GetParam();
    const CVersion ver;
    EXPECT_EQ(ver.IsValidProductVersion(c.pszText), c.bProduct);
    EXPECT_EQ(ver.IsValidFileVersion(c.pszText), c.bFile);
    EXPECT_EQ(ver.IsValidBootloaderVersion(c.pszText), c.bBootloader);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionFormatTest,
    ::testing::Values(
        FormatCase{L"V100R001C00", true, false, false}, FormatCase{L"V100R001C00SPC010", true, false, false},
        FormatCase{L"V100R001C00B020", true, false, false},
        FormatCase{L"V100R001C00SPC010B020", true, false, false},
        FormatCase{L"V100R001C00B020SPC010", true, false, false},
        FormatCase{L"V100R001C00B020B021", false, false, false},
        FormatCase{L"V100R001C00SPC010SPC011", false, false, false},
        FormatCase{L"V100R001C0", false, false, false}, FormatCase{L"v100R001C00", false, false, false},
        FormatCase{L"V100R001C00 ", false, false, false}, FormatCase{L" V100R001C00", false, false, false},
        FormatCase{L"V100R001C00B02", false, false, false},
        FormatCase{L"V100R001C00\nV100R001C00", false, false, false},
        FormatCase{L"01.002.3.4", false, true, false}, FormatCase{L"1.0.0.0", false, true, false},
        FormatCase{L"1.0.0", false, false, true}, FormatCase{L"1.0.0.", false, false, false},
        FormatCase{L"1.0.0.0.0", false, false, false}, FormatCase{L"1.a.0", false, false, false},
        FormatCase{L"1,0,0", false, false, false}, FormatCase{L"", false, false, false}));

// A pasted run of digits is refused, not matched until the stack runs out.
TEST(VersionFormatLengthTest, VeryLongTextIsInvalid) {
    const CVersion ver;
    // The product case puts the digits after a valid prefix, so only the extra length can fail it.
    // ParseFileVersion must also fail on the same text that IsValidFileVersion refuses.
    const std::wstring strDigits(40000, L'1');
    EXPECT_FALSE(ver.IsValidFileVersion(strDigits + L".1.1.1"));
    EXPECT_FALSE(ver.IsValidBootloaderVersion(strDigits + L".1.1"));
    EXPECT_FALSE(ver.IsValidProductVersion(L"V100R001C00" + strDigits));
    CVersion parsed;
    parsed.m_strFileVersion = strDigits + L".1.1.1";
    std::wstring strMajor, strMinor, strRevision, strInner;
    EXPECT_FALSE(parsed.ParseFileVersion(strMajor, strMinor, strRevision, strInner));
}

// A product version and the five parts the parser must give, as decimal text.
struct ProductParseCase {
    const wchar_t* pszVersion;
    const wchar_t* pszV;
    const wchar_t* pszR;
    const wchar_t* pszC;
    const wchar_t* pszB;
    const wchar_t* pszSpc;
};

class ProductParseTest : public ::testing::TestWithParam<ProductParseCase> {};

// Leading zeros are dropped, so "001" gives "1" and "00" gives "0". A missing B or SPC gives "0".
// The order of B and SPC in the text does not matter: B020SPC010 and SPC010B020 both give 20 and
// 10.
TEST_P(ProductParseTest, PartsWithoutLeadingZeros) {
    const ProductParseCase& c = GetParam();
    CVersion ver;
    ver.m_strProductVersion = c.pszVersion;
    std::wstring strV, strR, strC, strB, strSpc;
    ASSERT_TRUE(ver.ParseProductVersion(strV, strR, strC, strB, strSpc));
    EXPECT_EQ(strV, c.pszV);
    EXPECT_EQ(strR, c.pszR);
    EXPECT_EQ(strC, c.pszC);
    EXPECT_EQ(strB, c.pszB);
    EXPECT_EQ(strSpc, c.pszSpc);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProductParseTest,
    ::testing::Values(ProductParseCase{L"V100R001C00", L"100", L"1", L"0", L"0", L"0"},
                      ProductParseCase{L"V100R001C00B020SPC010", L"100", L"1", L"0", L"20", L"10"},
                      ProductParseCase{L"V100R001C00SPC010B020", L"100", L"1", L"0", L"20", L"10"},
                      ProductParseCase{L"V100R001C00SPC003", L"100", L"1", L"0", L"0", L"3"},
                      ProductParseCase{L"V100R001C00B300", L"100", L"1", L"0", L"300", L"0"},
                      ProductParseCase{L"V000R010C07", L"0", L"10", L"7", L"0", L"0"}));

// "1.0.0" has three parts, not four, so ParseFileVersion fails on it. On any failure each output
// keeps its "x".
TEST(VersionParseTest, MismatchLeavesOutputsUntouched) {
    CVersion ver;
    ver.m_strProductVersion = L"V100R001C00B020B021";
    std::wstring strV = L"x", strR = L"x", strC = L"x", strB = L"x", strSpc = L"x";
    EXPECT_FALSE(ver.ParseProductVersion(strV, strR, strC, strB, strSpc));
    EXPECT_EQ(strV + strR + strC + strB + strSpc, L"xxxxx");

    ver.m_strFileVersion = L"1.0.0";
    std::wstring strMajor = L"x", strMinor = L"x", strRevision = L"x", strInner = L"x";
    EXPECT_FALSE(ver.ParseFileVersion(strMajor, strMinor, strRevision, strInner));
    EXPECT_EQ(strMajor + strMinor + strRevision + strInner, L"xxxx");
}

// Unlike product parts, file version parts keep their text as written, zeros included.
TEST(VersionParseTest, FileVersionKeepsLeadingZeros) {
    CVersion ver;
    ver.m_strFileVersion = L"01.002.3.4";
    std::wstring strMajor, strMinor, strRevision, strInner;
    ASSERT_TRUE(ver.ParseFileVersion(strMajor, strMinor, strRevision, strInner));
    EXPECT_EQ(strMajor, L"01");
    EXPECT_EQ(strMinor, L"002");
    EXPECT_EQ(strRevision, L"3");
    EXPECT_EQ(strInner, L"4");
}

// --- fields the dialog checks ---------------------------------------------------------------------

struct TextCase {
    // A text and whether the rule under test accepts it.
    const wchar_t* pszText;
    bool bValid;
};

class PasswordTest : public ::testing::TestWithParam<TextCase> {};

// The cases give the rule. A password has 8 to 32 characters and at least two kinds of character
// among lower, upper, digit and other. It may hold no blank, ";" or line break.
TEST_P(PasswordTest, RuleAndNoSemicolon) {
    EXPECT_EQ(IsValidDiagPassword(GetParam().pszText), GetParam().bValid);
}

INSTANTIATE_TEST_SUITE_P(Table, PasswordTest,
                         ::testing::Values(TextCase{L"abcdef1", false},     // 7 characters
                                           TextCase{L"abcdefg1", true},     // lower and digit
                                           TextCase{L"abcdefgh", false},    // one kind
                                           TextCase{L"ABCDEFG!", true},     // upper and special
                                           TextCase{L"Abcdefgh", true},     // upper and lower
                                           TextCase{L"abcd efg1", false},   // a blank
                                           TextCase{L"abcdefg;1", false},   // ov.cfg comment sign
                                           TextCase{L"abcdefg1\r", false},  // line break
                                           TextCase{L"Aa1!Aa1!Aa1!Aa1!Aa1!Aa1!Aa1!Aa1!", true},    // 32
                                           TextCase{L"Aa1!Aa1!Aa1!Aa1!Aa1!Aa1!Aa1!Aa1!x", false},  // 33
                                           TextCase{L"", false}));

class ChipNameTest : public ::testing::TestWithParam<TextCase> {};

// Empty and non-ASCII names pass. A quote, backslash, CR, LF, tab or DEL fails, since the name is
// written inside a quoted C string.
TEST_P(ChipNameTest, NothingThatBreaksTheQuotedString) {
    EXPECT_EQ(IsValidChipSolutionName(GetParam().pszText), GetParam().bValid);
}

INSTANTIATE_TEST_SUITE_P(Table, ChipNameTest,
                         ::testing::Values(TextCase{L"", true}, TextCase{L"OV7000 A1", true},
                                           TextCase{L"芯片-A_1.0", true}, TextCase{L"a\"b", false},
                                           TextCase{L"a\\b", false}, TextCase{L"a\nb", false},
                                           TextCase{L"a\rb", false}, TextCase{L"a\tb", false},
                                           TextCase{L"a\x7f", false}));

// --- load and save --------------------------------------------------------------------------------

// Mixed line ends, an indented define with a trailing comment, two defines missing, a final CRLF.
const char* const kHeader =
    "/* ov version */\r\n"
    "#ifndef OV_VER_CFG_H\r\n"
    "#define PRODUCT_CFG_CHIP_SOLUTION_NAME \"\"Old\"\"\r\n"
    "  #define   PRODUCT_CFG_VERSION_STR   \"V100R001C00\"   /* product */\r\n"
    "#define PRODUCT_CFG_FULL_VERSION_STR \"Old V100R001C00\"\n"
    "#define PRODUCT_CFG_FILE_VERSION_STR \"1.0.0.0\"\r\n"
    "#define PRODUCT_CFG_BOOTLOADER_VERSION_STR \"1.0.0\"\r\n"
    "#define PRODUCT_CFG_VERSION_V 100\r\n"
    "#define PRODUCT_CFG_VERSION_R 1\r\n"
    "#define PRODUCT_CFG_VERSION_C 0\n"
    "#define PRODUCT_CFG_VERSION_B 0\r\n"
    "#define PRODUCT_CFG_FILE_VER_MAJOR 1\r\n"
    "#define PRODUCT_CFG_FILE_VER_MINOR 0\r\n"
    "#define PRODUCT_CFG_FILE_VER_INNER 0\r\n"
    "#define PRODUCT_CFG_BUILD_DATA \"2020-01-01\"\r\n"
    "#define PRODUCT_CFG_BUILD_TIME \"00:00:00\"\r\n"
    "#endif\r\n";

// Only the values change: layout, comment and line ends stay.
const char* const kSavedHeader =
    "/* ov version */\r\n"
    "#ifndef OV_VER_CFG_H\r\n"
    "#define PRODUCT_CFG_CHIP_SOLUTION_NAME \"OV7000\"\r\n"
    "  #define   PRODUCT_CFG_VERSION_STR   \"V100R001C00B020SPC010\"   /* product */\r\n"
    "#define PRODUCT_CFG_FULL_VERSION_STR \"OV7000 V100R001C00B020SPC010\"\n"
    "#define PRODUCT_CFG_FILE_VERSION_STR \"01.002.3.4\"\r\n"
    "#define PRODUCT_CFG_BOOTLOADER_VERSION_STR \"2.0.1\"\r\n"
    "#define PRODUCT_CFG_VERSION_V 100\r\n"
    "#define PRODUCT_CFG_VERSION_R 1\r\n"
    "#define PRODUCT_CFG_VERSION_C 0\n"
    "#define PRODUCT_CFG_VERSION_B 20\r\n"
    "#define PRODUCT_CFG_FILE_VER_MAJOR 01\r\n"
    "#define PRODUCT_CFG_FILE_VER_MINOR 002\r\n"
    "#define PRODUCT_CFG_FILE_VER_INNER 4\r\n"
    "#define PRODUCT_CFG_BUILD_DATA \"2026-03-04\"\r\n"
    "#define PRODUCT_CFG_BUILD_TIME \"05:06:07\"\r\n"
    "#endif\r\n";

// ov.cfg with the password line between two others. The "; diag" remark must survive a save.
const char* const kCfg =
    "OV_PROJECT_NAME_LIST := demo\r\nZU_DIAG_AUTH_PASSWORD := Old12345 ; diag\r\nX := 1\r\n";

// Passes every field check. The leading blank of the chip name is missing from kSavedHeader, so a
// save writes the name without it.
CVersion ValidVersion() {
    CVersion ver;
    ver.m_strChipSolutionName = L" OV7000";
    ver.m_strProductVersion = L"V100R001C00B020SPC010";
    ver.m_strFileVersion = L"01.002.3.4";
    ver.m_strPassword = L"Abcdef12";
    ver.m_strBootloaderVersion = L"2.0.1";
    return ver;
}

// The date and time lines of kSavedHeader, "2026-03-04" and "05:06:07", come from this stamp; the
// 890 appears nowhere in the saved file.
CPackedTime FixedClock() {
    CPackedTime stamp;
    stamp.m_nBaseYear = 2000;
    stamp.Set(2026, 3, 4, 5, 6, 7, 890);
    return stamp;
}

// The header without one of its lines.
std::string Without(std::string strText, const std::string& strLine) {
    // Removes the first occurrence only. When the line is absent the text comes back unchanged.
    const std::size_t nAt = strText.find(strLine);
    return nAt == std::string::npos ? strText : strText.erase(nAt, strLine.size());
}

TEST(VersionConfigTest, LoadStripsQuotesAndLeavesMissingFieldsEmpty) {
    MenusSdkTree tree;
    const std::string strHeader =
        Without(kHeader, "#define PRODUCT_CFG_BOOTLOADER_VERSION_STR \"1.0.0\"\r\n");
    // A load must write nothing: the last check compares the header with the text written here.
    tree.Write(MenusSdkTree::kVerHeader, strHeader);
    tree.Write(MenusSdkTree::kCfg, "ZU_DIAG_AUTH_PASSWORD := ab;cd ; note\r\n");
    CVersion ver;
    ASSERT_TRUE(LoadVersionConfig(ver));
    // The file holds ""Old"", three adjacent string literals; the loaded name is Old, as the
    // compiler joins them.
    EXPECT_EQ(ver.m_strChipSolutionName, L"Old");
    // A trailing comment is no part of the value.
    EXPECT_EQ(ver.m_strProductVersion, L"V100R001C00");
    EXPECT_EQ(ver.m_strFileVersion, L"1.0.0.0");
    EXPECT_EQ(ver.m_strBootloaderVersion, L"");
    // A ";" ends the value in ov.cfg.
    EXPECT_EQ(ver.m_strPassword, L"ab");
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), strHeader);
}

// With no header the load fails before ov.cfg is read, so the password stays empty as well.
TEST(VersionConfigTest, LoadWithoutHeaderReadsNothing) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kCfg, kCfg);
    CVersion ver;
    EXPECT_FALSE(LoadVersionConfig(ver));
    EXPECT_EQ(ver.m_strPassword, L"");
    EXPECT_EQ(ver.m_strProductVersion, L"");
}

// kHeader has no SPC or FILE_VER_REVISION define, and the save still succeeds. In the password
// line the blank before ";" is dropped while the remark is kept.
TEST(VersionConfigTest, GoldenSave) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, kHeader);
    tree.Write(MenusSdkTree::kCfg, kCfg);
    // kSavedHeader shows B as 20, the file parts with their zeros, and FULL as the chip name, one
    // blank and the product version. V, R and C keep 100, 1 and 0 because the new version has the
    // same values.
    ASSERT_TRUE(SaveVersionConfigAt(ValidVersion(), FixedClock()));
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), kSavedHeader);
    // The comment of the password line stays.
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg),
              "OV_PROJECT_NAME_LIST := demo\r\nZU_DIAG_AUTH_PASSWORD := Abcdef12; diag\r\nX := 1\r\n");
}

// With no chip name, FULL is the product version alone, with no leading blank, and that line keeps
// its LF end.
TEST(VersionConfigTest, EmptyChipNameGivesProductVersionAlone) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, kHeader);
    tree.Write(MenusSdkTree::kCfg, kCfg);
    CVersion ver = ValidVersion();
    ver.m_strChipSolutionName.clear();
    ASSERT_TRUE(SaveVersionConfigAt(ver, FixedClock()));
    EXPECT_NE(tree.Read(MenusSdkTree::kVerHeader)
                  .find("#define PRODUCT_CFG_FULL_VERSION_STR \"V100R001C00B020SPC010\"\n"),
              std::string::npos);
}

// Old defines the compiler never sees stand above the real ones (and old password lines above the
// real one): the dialog loads the live values, and a save rewrites the live lines only.
struct StaleDefinesCase {
    // A case name, and text placed ahead of kHeader whose defines the compiler never takes.
    const char* pszName;
    std::string strDead;
};

// Prints the case name, so a failure shows it instead of the whole text.
void PrintTo(const StaleDefinesCase& c, std::ostream* os) {
    *os << c.pszName;
}

class StaleDefinesTest : public ::testing::TestWithParam<StaleDefinesCase> {};

TEST_P(StaleDefinesTest, LoadAndSaveTakeTheLiveLines) {
    const StaleDefinesCase& c = GetParam();
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, c.strDead + kHeader);
    // Decoys in ov.cfg: a line commented out with "#", and a key that only begins like the
    // password key. The load must read Old12345 from the real line, and the save must rewrite only
    // that line.
    const std::string strCfgDecoys =
        "#ZU_DIAG_AUTH_PASSWORD := Gone0000\r\nZU_DIAG_AUTH_PASSWORD.bak := Gone1111\r\n";
    tree.Write(MenusSdkTree::kCfg, strCfgDecoys + kCfg);
    CVersion ver;
    ASSERT_TRUE(LoadVersionConfig(ver));
    EXPECT_EQ(ver.m_strChipSolutionName, L"Old");
    EXPECT_EQ(ver.m_strProductVersion, L"V100R001C00");
    EXPECT_EQ(ver.m_strFileVersion, L"1.0.0.0");
    EXPECT_EQ(ver.m_strPassword, L"Old12345");

    ASSERT_TRUE(SaveVersionConfigAt(ValidVersion(), FixedClock()));
    // The dead text comes back byte for byte ahead of the saved header.
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), c.strDead + kSavedHeader);
    EXPECT_EQ(
        tree.Read(MenusSdkTree::kCfg),
        strCfgDecoys + "OV_PROJECT_NAME_LIST := demo\r\nZU_DIAG_AUTH_PASSWORD := Abcdef12; diag\r\nX := 1\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, StaleDefinesTest,
    ::testing::Values(StaleDefinesCase{"IfZero",
                                       "#if 0 /* previous release */\r\n"
                                       "#define PRODUCT_CFG_VERSION_STR \"V099R009C09\"\r\n"
                                       "#define PRODUCT_CFG_FILE_VERSION_STR \"0.9.9.9\"\r\n"
                                       "#endif\r\n"},
                      StaleDefinesCase{"NestedInIfZero",
                                       "#if 0\r\n"
                                       "#ifdef OLD_CHIP\r\n"
                                       "#define PRODUCT_CFG_CHIP_SOLUTION_NAME \"OV6000\"\r\n"
                                       "#endif\r\n"
                                       "#define PRODUCT_CFG_VERSION_STR \"V099R009C09\"\r\n"
                                       "#define PRODUCT_CFG_BUILD_DATA \"2019-01-01\"\r\n"
                                       "#endif /* 0 */\r\n"},
                      StaleDefinesCase{"BlockComment",
                                       "/* kept from the last release:\r\n"
                                       "#define PRODUCT_CFG_VERSION_STR \"V099R009C09\"\r\n"
                                       "  #define PRODUCT_CFG_FILE_VERSION_STR \"0.9.9.9\"\r\n"
                                       "*/\r\n"}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A case name, whether a header exists, and the chip name and password handed to the save.
struct SaveFailureCase {
    const char* pszName;
    bool bHeader;
    const wchar_t* pszChip;
    const wchar_t* pszPassword;
};

class SaveFailureTest : public ::testing::TestWithParam<SaveFailureCase> {};

// Each case fails the save. ov.cfg keeps kCfg, and when there was no header the save must not
// create one.
TEST_P(SaveFailureTest, BothFilesUnchanged) {
    const SaveFailureCase& c = GetParam();
    MenusSdkTree tree;
    if (c.bHeader) {
        tree.Write(MenusSdkTree::kVerHeader, kHeader);
    }
    tree.Write(MenusSdkTree::kCfg, kCfg);
    CVersion ver = ValidVersion();
    ver.m_strChipSolutionName = c.pszChip;
    ver.m_strPassword = c.pszPassword;
    EXPECT_FALSE(SaveVersionConfigAt(ver, FixedClock()));
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg), kCfg);
    if (c.bHeader) {
        EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), kHeader);
    } else {
        EXPECT_FALSE(tree.Exists(MenusSdkTree::kVerHeader));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveFailureTest,
    ::testing::Values(SaveFailureCase{"NoHeader", false, L"OV7000", L"Abcdef12"},
                      SaveFailureCase{"QuoteInChip", true, L"OV\"7000", L"Abcdef12"},
                      SaveFailureCase{"BackslashInChip", true, L"OV\\7000", L"Abcdef12"},
                      SaveFailureCase{"LineBreakInChip", true, L"OV\r\n#define X", L"Abcdef12"},
                      SaveFailureCase{"SemicolonInPassword", true, L"OV7000", L"Abc;def12"},
                      // No CP936 form: the header cannot be written, so the password is not either.
                      SaveFailureCase{"HeaderNotWritable", true, L"OV7000 \U0001F600", L"Abcdef12"}),
    [](const auto& info) { return std::string(info.param.pszName); });

// --- the header as the compiler reads it ----------------------------------------------------------

std::string ShellQuoted(const std::string& strText) {
    // Wraps the text in single quotes and turns each inner quote into '\'' (close, escaped quote,
    // reopen), so "it's" becomes 'it'\''s'.
    std::string strQuoted = "'";
    for (const char ch : strText) {
        strQuoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return strQuoted + "'";
}

// Standard output of a shell command; bOk tells whether it exited with 0.
std::string RunCommand(const std::string& strCommand, bool& bOk) {
    // Reads the pipe until fread returns 0. bOk is false when popen fails or the command exits
    // with a status other than 0.
    std::string strOut;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr) {
        bOk = false;
        return strOut;
    }
    char buffer[4096];
    std::size_t nRead = 0;
    while ((nRead = std::fread(buffer, 1, sizeof(buffer), pPipe)) > 0) {
        strOut.append(buffer, nRead);
    }
    bOk = pclose(pPipe) == 0;
    return strOut;
}

// The macros "cc -E -dM" defines for the header, each with its replacement text.
std::map<std::string, std::string> CompilerDefines(const std::string& strPath) {
    // "cc -E -dM" prints every macro, built-ins too, as "#define NAME text". The name starts at
    // offset 8, after "#define ", and ends at the next blank; a macro with no text maps to "". For
    // example "#define PRODUCT_CFG_VERSION_V 100" gives PRODUCT_CFG_VERSION_V → 100.
    bool bOk = false;
    std::istringstream lines(RunCommand("cc -E -dM -x c " + ShellQuoted(strPath) + " 2>/dev/null", bOk));
    EXPECT_TRUE(bOk) << "cc -E -dM failed on " << strPath;
    std::map<std::string, std::string> mapDefines;
    for (std::string strLine; std::getline(lines, strLine);) {
        if (!strLine.starts_with("#define ")) {
            continue;
        }
        const std::size_t nNameEnd = strLine.find(' ', 8);
        mapDefines[strLine.substr(8, nNameEnd - 8)] =
            nNameEnd == std::string::npos ? std::string() : strLine.substr(nNameEnd + 1);
    }
    return mapDefines;
}

// Empty where "cc -fsyntax-only" takes the header; otherwise what it says.
std::string CompilerComplaints(const std::string& strPath) {
    // Error output is folded into the captured text, so a header that does not compile shows the
    // compiler's message in the failed ASSERT_EQ against "".
    bool bOk = false;
    const std::string strOut = RunCommand("cc -fsyntax-only -x c " + ShellQuoted(strPath) + " 2>&1", bOk);
    return bOk ? std::string() : "cc: " + strOut;
}

// Removes only one outer pair of quotes: "\"OldChip\"" gives OldChip. Anything shorter than two
// characters, or not quoted at both ends, comes back as it is.
std::string Unquoted(const std::string& strValue) {
    return strValue.size() >= 2 && strValue.front() == '"' && strValue.back() == '"'
               ? strValue.substr(1, strValue.size() - 2)
               : strValue;
}

// The values a header holds, by the mark that stands for each in a layout below.
struct HeaderValue {
    // The mark, the define it stands for, and its old and new replacement text, quoted where the
    // define is a string.
    const char* pszMark;
    const char* pszDefine;
    const char* pszOld;
    const char* pszNew;  // what a save of NewVersion() at FixedClock() writes
};

// V and SPC are plain numbers, the rest string literals. The new V is 200 from V200, SPC is 10
// from SPC010, and the new date and time come from FixedClock.
const HeaderValue kValues[] = {
    {"@CHIP@", "PRODUCT_CFG_CHIP_SOLUTION_NAME", "\"OldChip\"", "\"NewChip\""},
    {"@VER@", "PRODUCT_CFG_VERSION_STR", "\"V100R001C00\"", "\"V200R002C03B020SPC010\""},
    {"@FULL@", "PRODUCT_CFG_FULL_VERSION_STR", "\"OldChip V100R001C00\"",
     "\"NewChip V200R002C03B020SPC010\""},
    {"@FILE@", "PRODUCT_CFG_FILE_VERSION_STR", "\"1.0.0.1\"", "\"2.3.4.5\""},
    {"@BOOT@", "PRODUCT_CFG_BOOTLOADER_VERSION_STR", "\"1.0.0\"", "\"2.0.1\""},
    {"@V@", "PRODUCT_CFG_VERSION_V", "100", "200"},
    {"@SPC@", "PRODUCT_CFG_VERSION_SPC", "0", "10"},
    {"@DATE@", "PRODUCT_CFG_BUILD_DATA", "\"2026-12-01\"", "\"2026-03-04\""},
    {"@TIME@", "PRODUCT_CFG_BUILD_TIME", "\"09:30:00\"", "\"05:06:07\""},
};

// Differs from the old values in every shown field, so a save must change each define that a
// layout holds.
CVersion NewVersion() {
    CVersion ver;
    ver.m_strChipSolutionName = L"NewChip";
    ver.m_strProductVersion = L"V200R002C03B020SPC010";
    ver.m_strFileVersion = L"2.3.4.5";
    ver.m_strPassword = L"Abcdef12";
    ver.m_strBootloaderVersion = L"2.0.1";
    return ver;
}

// The layout with each mark replaced by its old or new value, "\n" by the line end, and the last
// line end dropped where the file has none.
std::string Rendered(const std::string& strLayout, bool bNew, const char* pszLineEnd = "\n",
                     bool bFinalLineEnd = true) {
    // At each position the last mark in kValues that matches is taken, and i skips the rest of the
    // mark because the loop adds one. For example "@V@\n" with bNew and "\r\n" gives "200\r\n",
    // and with bFinalLineEnd false it gives "200".
    std::string strText;
    for (std::size_t i = 0; i < strLayout.size(); ++i) {
        const HeaderValue* pValue = nullptr;
        for (const HeaderValue& value : kValues) {
            pValue = strLayout.compare(i, std::strlen(value.pszMark), value.pszMark) == 0 ? &value : pValue;
        }
        if (pValue != nullptr) {
            strText += bNew ? pValue->pszNew : pValue->pszOld;
            i += std::strlen(pValue->pszMark) - 1;
        } else {
            strText += strLayout[i] == '\n' ? std::string(pszLineEnd) : std::string(1, strLayout[i]);
        }
    }
    if (!bFinalLineEnd && strText.ends_with(pszLineEnd)) {
        strText.resize(strText.size() - std::strlen(pszLineEnd));
    }
    return strText;
}

// Include guard, blank lines, and one plain define per value in kValues.
const char* const kPlainLayout =
    "#ifndef OV_VER_CFG_H\n"
    "#define OV_VER_CFG_H\n"
    "\n"
    "#define PRODUCT_CFG_CHIP_SOLUTION_NAME @CHIP@\n"
    "#define PRODUCT_CFG_VERSION_STR @VER@\n"
    "#define PRODUCT_CFG_FULL_VERSION_STR @FULL@\n"
    "#define PRODUCT_CFG_FILE_VERSION_STR @FILE@\n"
    "#define PRODUCT_CFG_BOOTLOADER_VERSION_STR @BOOT@\n"
    "#define PRODUCT_CFG_VERSION_V @V@\n"
    "#define PRODUCT_CFG_VERSION_SPC @SPC@\n"
    "#define PRODUCT_CFG_BUILD_DATA @DATE@\n"
    "#define PRODUCT_CFG_BUILD_TIME @TIME@\n"
    "\n"
    "#endif\n";

// The four defines the dialog shows, after the layout's own lines.
std::string WithTheOthers(const std::string& strLayout) {
    // Appends a plain define for each of the four shown values the layout lacks, so Load finds all
    // four while the case works on one unusual line. The continuation case, for example, holds
    // only @VER@ and gets CHIP, FILE and BOOT lines after it.
    std::string strText = strLayout;
    for (const char* pszMark : {"@CHIP@", "@VER@", "@FILE@", "@BOOT@"}) {
        if (strLayout.find(pszMark) == std::string::npos) {
            for (const HeaderValue& value : kValues) {
                if (std::string(value.pszMark) == pszMark) {
                    strText += std::string("#define ") + value.pszDefine + " " + pszMark + "\n";
                }
            }
        }
    }
    return strText;
}

// A case name and layout, by default with LF line ends and a final line end.
struct LayoutCase {
    const char* pszName;
    std::string strLayout;
    const char* pszLineEnd = "\n";
    bool bFinalLineEnd = true;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.pszName;
}

class HeaderLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The dialog's model reads what the compiler reads; a save changes what the compiler reads to the
// new values, the header still compiles, and every byte outside those values stays.
TEST_P(HeaderLayoutTest, ModelReadsAndWritesWhatTheCompilerReads) {
    const LayoutCase& c = GetParam();
    // Both renderings share layout and line ends, so comparing the saved file with strNew shows
    // that only the values changed.
    const std::string strOld = Rendered(c.strLayout, false, c.pszLineEnd, c.bFinalLineEnd);
    const std::string strNew = Rendered(c.strLayout, true, c.pszLineEnd, c.bFinalLineEnd);
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, strOld);
    tree.Write(MenusSdkTree::kCfg, kCfg);
    const std::string strPath = tree.Path(MenusSdkTree::kVerHeader);
    // The old header must compile as it is, or later failures would say nothing about the load or
    // the save.
    ASSERT_EQ(CompilerComplaints(strPath), "");

    std::map<std::string, std::string> mapDefines = CompilerDefines(strPath);
    CVersion ver;
    ASSERT_TRUE(LoadVersionConfig(ver));
    // The four fields the dialog shows, next to their defines. Each must equal the compiler's
    // replacement text without its quotes, encoded as UTF-8.
    const std::pair<const char*, const std::wstring*> arrShown[] = {
        {"PRODUCT_CFG_CHIP_SOLUTION_NAME", &ver.m_strChipSolutionName},
        {"PRODUCT_CFG_VERSION_STR", &ver.m_strProductVersion},
        {"PRODUCT_CFG_FILE_VERSION_STR", &ver.m_strFileVersion},
        {"PRODUCT_CFG_BOOTLOADER_VERSION_STR", &ver.m_strBootloaderVersion},
    };
    for (const auto& [pszDefine, pField] : arrShown) {
        EXPECT_EQ(platform::EncodeUtf8(*pField), Unquoted(mapDefines[pszDefine])) << pszDefine;
    }

    ASSERT_TRUE(SaveVersionConfigAt(NewVersion(), FixedClock()));
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), strNew);
    EXPECT_EQ(CompilerComplaints(strPath), "");
    mapDefines = CompilerDefines(strPath);
    // Only defines the layout holds are checked after the save; the lines added by WithTheOthers
    // are plain.
    for (const HeaderValue& value : kValues) {
        if (c.strLayout.find(value.pszMark) != std::string::npos) {
            EXPECT_EQ(mapDefines[value.pszDefine], value.pszNew) << value.pszDefine;
        }
    }
}

// Each case puts a define where a line-by-line search would misjudge it: after a trailing or
// wrapping comment, on a continuation line, with blanks or comments around the "#", behind a line
// comment, or in a branch the compiler skips or takes.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderLayoutTest,
    ::testing::Values(
        LayoutCase{"plain", kPlainLayout}, LayoutCase{"crlf", kPlainLayout, "\r\n"},
        LayoutCase{"crlf_without_final_line_end", kPlainLayout, "\r\n", false},
        LayoutCase{"lf_without_final_line_end", kPlainLayout, "\n", false},
        LayoutCase{"trailing_comments",
                   "#define PRODUCT_CFG_CHIP_SOLUTION_NAME @CHIP@ /* the chip of the board */\n"
                   "#define PRODUCT_CFG_VERSION_STR @VER@ // product\n"
                   "#define PRODUCT_CFG_FILE_VERSION_STR @FILE@\t/* a */ /* b */\n"
                   "#define PRODUCT_CFG_BOOTLOADER_VERSION_STR @BOOT@/**/\n"},
        LayoutCase{"comment_that_wraps",
                   WithTheOthers("#define PRODUCT_CFG_CHIP_SOLUTION_NAME @CHIP@ /* chip of the board,\n"
                                 "   * see the hardware manual */\n")},
        LayoutCase{"value_on_a_continuation_line", WithTheOthers("#define PRODUCT_CFG_VERSION_STR \\\n"
                                                                 "    @VER@\n")},
        LayoutCase{"blanks_and_comments_around_the_hash",
                   "#  define PRODUCT_CFG_VERSION_STR @VER@\n"
                   "  #define PRODUCT_CFG_CHIP_SOLUTION_NAME @CHIP@\n"
                   "/* c */ #define PRODUCT_CFG_FILE_VERSION_STR @FILE@\n"
                   "# /* c */ define/* c */PRODUCT_CFG_BOOTLOADER_VERSION_STR @BOOT@\n"},
        LayoutCase{"define_run_into_the_name",
                   WithTheOthers("#ifdef OV_OLD_TOOLS\n"
                                 "#definePRODUCT_CFG_VERSION_STR \"V000R000C00\"\n"
                                 "#endif\n")},
        LayoutCase{"line_comment_that_hides_the_next_line",
                   WithTheOthers("// kept for the old tools: \\\n"
                                 "#define PRODUCT_CFG_VERSION_STR \"V000R000C00\"\n")},
        LayoutCase{"if_zero_elif_zero_else", WithTheOthers("#if 0\n"
                                                           "#define PRODUCT_CFG_VERSION_STR \"V001R001C01\"\n"
                                                           "#elif 0\n"
                                                           "#define PRODUCT_CFG_VERSION_STR \"V002R002C02\"\n"
                                                           "#else\n"
                                                           "#define PRODUCT_CFG_VERSION_STR @VER@\n"
                                                           "#endif\n")},
        LayoutCase{"if_zero_in_parentheses", WithTheOthers("#if (0)\n"
                                                           "#define PRODUCT_CFG_CHIP_SOLUTION_NAME \"Gone\"\n"
                                                           "#endif\n")},
        LayoutCase{"elif_taken", WithTheOthers("#if 0\n"
                                               "#define PRODUCT_CFG_FILE_VERSION_STR \"0.0.0.1\"\n"
                                               "#elif 1\n"
                                               "#define PRODUCT_CFG_FILE_VERSION_STR @FILE@\n"
                                               "#else\n"
                                               "#define PRODUCT_CFG_FILE_VERSION_STR \"0.0.0.2\"\n"
                                               "#endif\n")},
        LayoutCase{"else_after_a_taken_branch",
                   WithTheOthers("#if 1\n"
                                 "#define PRODUCT_CFG_BOOTLOADER_VERSION_STR @BOOT@\n"
                                 "#else\n"
                                 "#define PRODUCT_CFG_BOOTLOADER_VERSION_STR \"0.0.1\"\n"
                                 "#endif\n")},
        LayoutCase{"nested", WithTheOthers("#if 0\n"
                                           "#if 1\n"
                                           "#define PRODUCT_CFG_VERSION_STR \"V003R003C03\"\n"
                                           "#else\n"
                                           "#define PRODUCT_CFG_VERSION_STR \"V004R004C04\"\n"
                                           "#endif\n"
                                           "#elif 0\n"
                                           "#else\n"
                                           "#  if 0\n"
                                           "#  else\n"
                                           "#    define PRODUCT_CFG_VERSION_STR @VER@\n"
                                           "#  endif\n"
                                           "#endif\n")}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.pszName); });

// The demo SDK's header, laid out as it ships: the same values read, the same lines written as
// "#define NAME value", its LF line ends and final line end kept.
TEST(VersionConfigTest, DemoHeaderReadsAndSavesAsBefore) {
    // Reads the header shipped in the demo SDK from the source tree. An empty read stops the test
    // at once.
    std::ifstream in(std::string(ORVANTA_SOURCE_DIR) + "/examples/demo-sdk/" + MenusSdkTree::kVerHeader,
                     std::ios::binary);
    const std::string strDemo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(strDemo.empty());
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, strDemo);
    tree.Write(MenusSdkTree::kCfg, kCfg);
    CVersion ver;
    ASSERT_TRUE(LoadVersionConfig(ver));
    EXPECT_EQ(ver.m_strChipSolutionName, L"DemoChip");
    EXPECT_EQ(ver.m_strProductVersion, L"V100R001C00");
    EXPECT_EQ(ver.m_strFileVersion, L"1.0.0.1");
    EXPECT_EQ(ver.m_strBootloaderVersion, L"1.0.0");

    ASSERT_TRUE(SaveVersionConfigAt(NewVersion(), FixedClock()));
    const std::map<std::string, std::string> mapNew = {
        {"PRODUCT_CFG_CHIP_SOLUTION_NAME", "\"NewChip\""},
        {"PRODUCT_CFG_VERSION_STR", "\"V200R002C03B020SPC010\""},
        {"PRODUCT_CFG_FULL_VERSION_STR", "\"NewChip V200R002C03B020SPC010\""},
        {"PRODUCT_CFG_FILE_VERSION_STR", "\"2.3.4.5\""},
        {"PRODUCT_CFG_BOOTLOADER_VERSION_STR", "\"2.0.1\""},
        {"PRODUCT_CFG_VERSION_V", "200"},
        {"PRODUCT_CFG_VERSION_R", "2"},
        {"PRODUCT_CFG_VERSION_C", "3"},
        {"PRODUCT_CFG_VERSION_B", "20"},
        {"PRODUCT_CFG_VERSION_SPC", "10"},
        {"PRODUCT_CFG_FILE_VER_MAJOR", "2"},
        {"PRODUCT_CFG_FILE_VER_MINOR", "3"},
        {"PRODUCT_CFG_FILE_VER_REVISION", "4"},
        {"PRODUCT_CFG_FILE_VER_INNER", "5"},
        {"PRODUCT_CFG_BUILD_DATA", "\"2026-03-04\""},
        {"PRODUCT_CFG_BUILD_TIME", "\"05:06:07\""},
    };
    // Each demo line that starts with "#define NAME " for a name here is rewritten as "#define
    // NAME value"; other lines are kept. Every line ends in "\n", which matches the demo's LF ends
    // and its final line end.
    std::string strExpected;
    std::istringstream lines(strDemo);
    for (std::string strLine; std::getline(lines, strLine);) {
        for (const auto& [strName, strValue] : mapNew) {
            if (strLine.starts_with("#define " + strName + " ")) {
                strLine = "#define " + strName + " " + strValue;
            }
        }
        strExpected += strLine + "\n";
    }
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), strExpected);
    const std::map<std::string, std::string> mapDefines =
        CompilerDefines(tree.Path(MenusSdkTree::kVerHeader));
    // at() throws when the compiler defines no such name, so every name here must be defined in
    // the demo header.
    for (const auto& [strName, strValue] : mapNew) {
        EXPECT_EQ(mapDefines.at(strName), strValue) << strName;
    }
}

// A define the dialog shows, or the password, without a line its reader takes; or a value that
// cannot be replaced in place: the save names it and why, and neither file changes.
struct MissingLineCase {
    // A case name, a header layout, the ov.cfg text, which file the failure must name, and the
    // exact reason expected.
    const char* pszName;
    std::string strLayout;
    const char* pszCfg;
    bool bInCfg;  // the failure names ov.cfg, else the header
    const wchar_t* pszReason;
};

void PrintTo(const MissingLineCase& c, std::ostream* os) {
    *os << c.pszName;
}

class MissingLineTest : public ::testing::TestWithParam<MissingLineCase> {};

// NewVersion passes every field check, so each failure comes from the files themselves. Both files
// are compared against what was written, to show that the save wrote neither.
TEST_P(MissingLineTest, NamedAndNothingWritten) {
    const MissingLineCase& c = GetParam();
    MenusSdkTree tree;
    const std::string strHeader = Rendered(c.strLayout, false);
    tree.Write(MenusSdkTree::kVerHeader, strHeader);
    tree.Write(MenusSdkTree::kCfg, c.pszCfg);
    VersionSaveFailure failure;
    EXPECT_FALSE(SaveVersionConfigAt(NewVersion(), FixedClock(), &failure));
    EXPECT_EQ(failure.strPath, tree.WPath(c.bInCfg ? MenusSdkTree::kCfg : MenusSdkTree::kVerHeader));
    EXPECT_EQ(failure.strReason, c.pszReason);
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), strHeader);
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg), c.pszCfg);
}

// A value split by a backslash continuation is refused. In the layout table,
// value_on_a_continuation_line has its whole value on the next line and saves.
INSTANTIATE_TEST_SUITE_P(
    Table, MissingLineTest,
    ::testing::Values(
        MissingLineCase{"no_password_line", kPlainLayout, "OV_PROJECT_NAME_LIST := demo\nX := 1\n", true,
                        L"no ZU_DIAG_AUTH_PASSWORD line"},
        MissingLineCase{"password_only_in_a_comment", kPlainLayout, "# ZU_DIAG_AUTH_PASSWORD := Old12345\n",
                        true, L"no ZU_DIAG_AUTH_PASSWORD line"},
        MissingLineCase{"chip_only_in_if_zero",
                        Without(kPlainLayout, "#define PRODUCT_CFG_CHIP_SOLUTION_NAME @CHIP@\n") +
                            "#if 0\n#define PRODUCT_CFG_CHIP_SOLUTION_NAME @CHIP@\n#endif\n",
                        kCfg, false, L"no line the compiler reads defines PRODUCT_CFG_CHIP_SOLUTION_NAME"},
        MissingLineCase{"no_bootloader_line",
                        Without(kPlainLayout, "#define PRODUCT_CFG_BOOTLOADER_VERSION_STR @BOOT@\n"), kCfg,
                        false, L"no line the compiler reads defines PRODUCT_CFG_BOOTLOADER_VERSION_STR"},
        MissingLineCase{"version_behind_a_line_comment",
                        Without(kPlainLayout, "#define PRODUCT_CFG_VERSION_STR @VER@\n") +
                            "// the version: \\\n#define PRODUCT_CFG_VERSION_STR @VER@\n",
                        kCfg, false, L"no line the compiler reads defines PRODUCT_CFG_VERSION_STR"},
        MissingLineCase{"value_over_two_lines",
                        Without(kPlainLayout, "#define PRODUCT_CFG_FILE_VERSION_STR @FILE@\n") +
                            "#define PRODUCT_CFG_FILE_VERSION_STR \"1.0\" \\\n  \".0.1\"\n",
                        kCfg, false, L"PRODUCT_CFG_FILE_VERSION_STR: its value continues on the next line"}),
    [](const ::testing::TestParamInfo<MissingLineCase>& info) { return std::string(info.param.pszName); });

// --- the dialog -----------------------------------------------------------------------------------

struct DialogCase {
    // Five field texts in the order chip, product, file, password, bootloader, and the single
    // prompt expected, if any.
    const char* pszName;
    const wchar_t* arrTexts[5];
    const wchar_t* pszMessage;  // null: accepted
};

class VerPswDialogTest : public ::testing::TestWithParam<DialogCase> {};

// The bootloader field is preset to "untouched". It shows whether OnOK got as far as storing the
// last field; on success it holds the typed value.
TEST_P(VerPswDialogTest, FirstFailingFieldMessage) {
    const DialogCase& c = GetParam();
    RecordingPrompt prompt;
    CDialogVerPsw dlg(prompt);
    dlg.m_version.m_strBootloaderVersion = L"untouched";
    dlg.OnInitDialog();
    QLineEdit* arrEdits[] = {dlg.m_editChipSolutionName, dlg.m_editProductVersion, dlg.m_editFileVersion,
                             dlg.m_editPassword, dlg.m_editBootloaderVersion};
    for (int i = 0; i < 5; ++i) {
        arrEdits[i]->setText(QString::fromWCharArray(c.arrTexts[i]));
    }
    dlg.OnOK();
    if (c.pszMessage == nullptr) {
        EXPECT_TRUE(prompt.vecTexts.empty());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.m_version.m_strBootloaderVersion, c.arrTexts[4]);
        return;
    }
    ASSERT_EQ(prompt.vecTexts.size(), 1u);
    EXPECT_EQ(prompt.vecTexts[0], c.pszMessage);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // Fields after the failing one are not read.
    EXPECT_EQ(dlg.m_version.m_strBootloaderVersion, L"untouched");
    // What the user typed stays in the edits.
    EXPECT_EQ(dlg.m_editProductVersion->text().toStdWString(), c.arrTexts[1]);
}

// Every field after the one a case tests holds "bad". The message therefore shows that checks run
// in field order and stop at the first failure.
INSTANTIATE_TEST_SUITE_P(
    Table, VerPswDialogTest,
    ::testing::Values(
        DialogCase{"AllValid", {L"", L"V100R001C00", L"1.0.0.0", L"Abcdef12", L"1.0.0"}, nullptr},
        DialogCase{"ChipQuote", {L"a\"b", L"bad", L"bad", L"bad", L"bad"}, kChipSolutionNameMessage},
        DialogCase{"Product", {L"OV7000", L"V100R001C00 ", L"bad", L"bad", L"bad"}, kProductVersionMessage},
        DialogCase{"File", {L"OV7000", L"V100R001C00", L"1.0.0", L"bad", L"bad"}, kFileVersionMessage},
        DialogCase{
            "Password", {L"OV7000", L"V100R001C00", L"1.0.0.0", L"Abc;def12", L"bad"}, kPasswordMessage},
        DialogCase{
            "PasswordShort", {L"OV7000", L"V100R001C00", L"1.0.0.0", L"Ab1", L"bad"}, kPasswordMessage}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(VerPswDialogTest, BootloaderIsCheckedLast) {
    RecordingPrompt prompt;
    CDialogVerPsw dlg(prompt);
    dlg.OnInitDialog();
    dlg.m_editProductVersion->setText("V100R001C00");
    dlg.m_editFileVersion->setText("1.0.0.0");
    dlg.m_editPassword->setText("Abcdef12");
    dlg.m_editBootloaderVersion->setText("1.0.0.0");
    dlg.OnOK();
    ASSERT_EQ(prompt.vecTexts.size(), 1u);
    EXPECT_EQ(prompt.vecTexts[0], kBootloaderVersionMessage);
    // Every earlier field was stored.
    EXPECT_EQ(dlg.m_version.m_strPassword, L"Abcdef12");
}

// A Password-mode edit displays mask characters, so "Secret" must not appear in its display text.
TEST(VerPswDialogTest, PasswordIsMasked) {
    RecordingPrompt prompt;
    CDialogVerPsw dlg(prompt);
    dlg.m_version.m_strPassword = L"Secret12";
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_editPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.m_editPassword->displayText().indexOf("Secret"), -1);
}

// The whole command: load, dialog, save only after OK.
TEST(VersionAndPwdCommandTest, CancelWritesNothingAndOkSaves) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, kHeader);
    tree.Write(MenusSdkTree::kCfg, kCfg);
    RecordingPrompt prompt;
    CDesktopOpener opener;
    CConfigMenu menu(prompt, opener, nullptr);

    CVersion shown;
    // The runner takes the place of the real dialog: it gets the loaded CVersion, and its return
    // value stands for OK. After false, the changed password is not written; after true, it is
    // written with the "; diag" remark and no prompt.
    menu.SetVersionDialogRunner([&](CVersion& ver) {
        shown = ver;
        ver.m_strPassword = L"Changed1";
        return false;
    });
    menu.OnVersionAndPwd();
    EXPECT_EQ(shown.m_strPassword, L"Old12345");
    EXPECT_EQ(shown.m_strChipSolutionName, L"Old");
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), kHeader);
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg), kCfg);

    menu.SetVersionDialogRunner([](CVersion& ver) {
        ver.m_strPassword = L"Changed1";
        return true;
    });
    menu.OnVersionAndPwd();
    EXPECT_NE(tree.Read(MenusSdkTree::kCfg).find("ZU_DIAG_AUTH_PASSWORD := Changed1; diag"),
              std::string::npos);
    EXPECT_TRUE(prompt.vecTexts.empty());
}

// With no header, the runner gets an empty CVersion and even the password is not read. Its OK
// leads to one prompt naming the header and the open error of strerror(ENOENT); no header is
// created and ov.cfg stays as it was.
TEST(VersionAndPwdCommandTest, UnreadableHeaderOpensEmptyAndOkReportsTheFailure) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kCfg, kCfg);
    RecordingPrompt prompt;
    CDesktopOpener opener;
    CConfigMenu menu(prompt, opener, nullptr);
    CVersion shown = ValidVersion();
    menu.SetVersionDialogRunner([&](CVersion& ver) {
        shown = ver;
        ver = ValidVersion();
        return true;
    });
    menu.OnVersionAndPwd();
    // The password is not read either.
    EXPECT_EQ(shown.m_strPassword, L"");
    EXPECT_EQ(shown.m_strProductVersion, L"");
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg), kCfg);
    EXPECT_FALSE(tree.Exists(MenusSdkTree::kVerHeader));
    ASSERT_EQ(prompt.vecTexts.size(), 1u);
    const std::wstring strHeader = tree.WPath(MenusSdkTree::kVerHeader);
    EXPECT_EQ(prompt.vecTexts[0], kSaveVersionFailedMessage + strHeader + L" (cannot open " + strHeader +
                                      L": " + platform::DecodeLocale(std::strerror(ENOENT)) + L")");
}

// Mended: the header and the password are one change. With ov.cfg unwritable, OK in the real dialog
// says which file and why, in a box and in the log, never the password; the dialog stays open with
// what the user typed, and both files keep their bytes.
TEST(VersionAndPwdCommandTest, UnwritableCfgKeepsBothFilesAndTheDialogOpen) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, kHeader);
    tree.Write(MenusSdkTree::kCfg, kCfg);
    // Locks ov.cfg against writing; when the file system cannot do so, the test is skipped.
    testsupport::UnwritableFile locked(tree.Path(MenusSdkTree::kCfg));
    if (!locked.Done()) {
        GTEST_SKIP() << "the file system keeps no immutable flag";
    }
    testsupport::TextSink sink;
    CLog::SetOutputSink(&sink);
    RecordingPrompt prompt;
    CDesktopOpener opener;
    CConfigMenu menu(prompt, opener, nullptr);
    bool bStayedOpen = false;
    // A zero-delay timer fires once the modal dialog's event loop runs, so the lambda finds the
    // dialog as the active modal widget. It must end by pressing Cancel, or OnVersionAndPwd would
    // not return.
    QTimer::singleShot(0, [&] {
        auto* pDlg = qobject_cast<CDialogVerPsw*>(QApplication::activeModalWidget());
        ASSERT_NE(pDlg, nullptr);
        pDlg->m_editProductVersion->setText("V100R001C00");
        pDlg->m_editFileVersion->setText("1.0.0.0");
        pDlg->m_editPassword->setText("Another1");
        pDlg->m_editBootloaderVersion->setText("1.0.0");
        pDlg->m_btnOk->click();
        // Read right after the click: a failed save must leave the same dialog modal, visible and
        // holding the typed password.
        bStayedOpen = QApplication::activeModalWidget() == pDlg && pDlg->isVisible() &&
                      pDlg->m_editPassword->text() == "Another1";
        pDlg->m_btnCancel->click();
    });
    menu.OnVersionAndPwd();
    CLog::SetOutputSink(nullptr);

    EXPECT_TRUE(bStayedOpen);
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), kHeader);
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg), kCfg);
    const std::wstring strCfg = tree.WPath(MenusSdkTree::kCfg);
    // The expected error depends on the effective user: EPERM when running as root, EACCES
    // otherwise.
    const std::wstring strWhy = platform::DecodeLocale(std::strerror(geteuid() == 0 ? EPERM : EACCES));
    ASSERT_EQ(prompt.vecTexts.size(), 1u);
    EXPECT_EQ(prompt.vecTexts[0], kSaveVersionFailedMessage + strCfg + L" (no write permission for " +
                                      strCfg + L": " + strWhy + L")");
    // The log holds the same message as the box, and the typed password appears nowhere in it.
    EXPECT_NE(sink.Text().find(prompt.vecTexts[0]), std::wstring::npos);
    EXPECT_EQ(sink.Text().find(L"Another1"), std::wstring::npos);
}

// The real modal dialog: Cancel ends it and nothing is written.
TEST(VersionAndPwdCommandTest, ModalCancel) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, kHeader);
    tree.Write(MenusSdkTree::kCfg, kCfg);
    RecordingPrompt prompt;
    CDesktopOpener opener;
    CConfigMenu menu(prompt, opener, nullptr);
    // Types a password and cancels; neither file may change.
    QTimer::singleShot(0, [] {
        auto* pDlg = qobject_cast<CDialogVerPsw*>(QApplication::activeModalWidget());
        ASSERT_NE(pDlg, nullptr);
        pDlg->m_editPassword->setText("Another1");
        pDlg->m_btnCancel->click();
    });
    menu.OnVersionAndPwd();
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), kHeader);
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg), kCfg);
}

// The real modal dialog on a header whose chip comment wraps onto the next line: the dialog shows the
// name alone, OK saves and closes, and the comment keeps both its lines.
TEST(VersionAndPwdCommandTest, ModalOkKeepsTheCommentThatWraps) {
    // Only the chip define comes from this layout. Its comment wraps onto a second line, which the
    // save must keep; the expected file is the same layout rendered with the new values.
    const std::string strLayout = WithTheOthers(
        "#define PRODUCT_CFG_CHIP_SOLUTION_NAME @CHIP@ /* chip of the board,\n"
        "   * see the hardware manual */\n");
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, Rendered(strLayout, false));
    tree.Write(MenusSdkTree::kCfg, kCfg);
    RecordingPrompt prompt;
    CDesktopOpener opener;
    CConfigMenu menu(prompt, opener, nullptr);
    QString strShown;
    bool bClosed = false;
    QTimer::singleShot(0, [&] {
        auto* pDlg = qobject_cast<CDialogVerPsw*>(QApplication::activeModalWidget());
        ASSERT_NE(pDlg, nullptr);
        strShown = pDlg->m_editChipSolutionName->text();
        pDlg->m_editChipSolutionName->setText("NewChip");
        pDlg->m_editProductVersion->setText("V200R002C03B020SPC010");
        pDlg->m_editFileVersion->setText("2.3.4.5");
        pDlg->m_editPassword->setText("Abcdef12");
        pDlg->m_editBootloaderVersion->setText("2.0.1");
        pDlg->m_btnOk->click();
        // Read right after the click. If the dialog is still open, Cancel ends it so that the test
        // can return and report.
        bClosed = !pDlg->isVisible();
        if (!bClosed) {
            pDlg->m_btnCancel->click();
        }
    });
    menu.OnVersionAndPwd();
    EXPECT_EQ(strShown, "OldChip");
    EXPECT_TRUE(bClosed);
    EXPECT_TRUE(prompt.vecTexts.empty());
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), Rendered(strLayout, true));
    EXPECT_EQ(CompilerComplaints(tree.Path(MenusSdkTree::kVerHeader)), "");
}

// Without a password line in ov.cfg, OK in the real dialog names the key, the dialog stays open with
// what the user typed, and neither file changes.
TEST(VersionAndPwdCommandTest, ModalOkWithoutPasswordLineNamesItAndStaysOpen) {
    const std::string strHeader = Rendered(kPlainLayout, false);
    const std::string strCfg = "OV_PROJECT_NAME_LIST := demo\n";
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, strHeader);
    tree.Write(MenusSdkTree::kCfg, strCfg);
    RecordingPrompt prompt;
    CDesktopOpener opener;
    CConfigMenu menu(prompt, opener, nullptr);
    bool bStayedOpen = false;
    QTimer::singleShot(0, [&] {
        auto* pDlg = qobject_cast<CDialogVerPsw*>(QApplication::activeModalWidget());
        ASSERT_NE(pDlg, nullptr);
        pDlg->m_editPassword->setText("Another1");
        pDlg->m_btnOk->click();
        bStayedOpen = QApplication::activeModalWidget() == pDlg && pDlg->isVisible() &&
                      pDlg->m_editPassword->text() == "Another1";
        pDlg->m_btnCancel->click();
    });
    menu.OnVersionAndPwd();
    EXPECT_TRUE(bStayedOpen);
    ASSERT_EQ(prompt.vecTexts.size(), 1u);
    // The message names ov.cfg, followed by the missing key in parentheses.
    EXPECT_EQ(prompt.vecTexts[0], kSaveVersionFailedMessage + tree.WPath(MenusSdkTree::kCfg) +
                                      L" (no ZU_DIAG_AUTH_PASSWORD line)");
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), strHeader);
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg), strCfg);
}

}  // namespace
