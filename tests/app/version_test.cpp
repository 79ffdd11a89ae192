#include "app/version.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>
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
    const wchar_t* pszText;
    bool bProduct;
    bool bFile;
    bool bBootloader;
};

class VersionFormatTest : public ::testing::TestWithParam<FormatCase> {};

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
    const std::wstring strDigits(40000, L'1');
    EXPECT_FALSE(ver.IsValidFileVersion(strDigits + L".1.1.1"));
    EXPECT_FALSE(ver.IsValidBootloaderVersion(strDigits + L".1.1"));
    EXPECT_FALSE(ver.IsValidProductVersion(L"V100R001C00" + strDigits));
    CVersion parsed;
    parsed.m_strFileVersion = strDigits + L".1.1.1";
    std::wstring strMajor, strMinor, strRevision, strInner;
    EXPECT_FALSE(parsed.ParseFileVersion(strMajor, strMinor, strRevision, strInner));
}

struct ProductParseCase {
    const wchar_t* pszVersion;
    const wchar_t* pszV;
    const wchar_t* pszR;
    const wchar_t* pszC;
    const wchar_t* pszB;
    const wchar_t* pszSpc;
};

class ProductParseTest : public ::testing::TestWithParam<ProductParseCase> {};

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
    const wchar_t* pszText;
    bool bValid;
};

class PasswordTest : public ::testing::TestWithParam<TextCase> {};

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

// Each line keeps its own end, the file its final one.
const char* const kSavedHeader =
    "/* ov version */\r\n"
    "#ifndef OV_VER_CFG_H\r\n"
    "#define PRODUCT_CFG_CHIP_SOLUTION_NAME \"OV7000\"\r\n"
    "#define PRODUCT_CFG_VERSION_STR \"V100R001C00B020SPC010\"\r\n"
    "#define PRODUCT_CFG_FULL_VERSION_STR \"OV7000 V100R001C00B020SPC010\"\n"
    "#define PRODUCT_CFG_FILE_VERSION_STR \"01.002.3.4\"\r\n"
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

const char* const kCfg =
    "OV_PROJECT_NAME_LIST := demo\r\nZU_DIAG_AUTH_PASSWORD := Old12345 ; diag\r\nX := 1\r\n";

CVersion ValidVersion() {
    CVersion ver;
    ver.m_strChipSolutionName = L" OV7000";
    ver.m_strProductVersion = L"V100R001C00B020SPC010";
    ver.m_strFileVersion = L"01.002.3.4";
    ver.m_strPassword = L"Abcdef12";
    ver.m_strBootloaderVersion = L"2.0.1";
    return ver;
}

CPackedTime FixedClock() {
    CPackedTime stamp;
    stamp.m_nBaseYear = 2000;
    stamp.Set(2026, 3, 4, 5, 6, 7, 890);
    return stamp;
}

TEST(VersionConfigTest, LoadStripsQuotesAndLeavesMissingFieldsEmpty) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, kHeader);
    tree.Write(MenusSdkTree::kCfg, "ZU_DIAG_AUTH_PASSWORD := ab;cd ; note\r\n");
    CVersion ver;
    ASSERT_TRUE(LoadVersionConfig(ver));
    EXPECT_EQ(ver.m_strChipSolutionName, L"Old");
    // Only quotes at the ends go: a trailing comment stays part of the value.
    EXPECT_EQ(ver.m_strProductVersion, L"V100R001C00\"   /* product */");
    EXPECT_EQ(ver.m_strFileVersion, L"1.0.0.0");
    EXPECT_EQ(ver.m_strBootloaderVersion, L"");
    // A ";" ends the value in ov.cfg.
    EXPECT_EQ(ver.m_strPassword, L"ab");
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), kHeader);
}

TEST(VersionConfigTest, LoadWithoutHeaderReadsNothing) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kCfg, kCfg);
    CVersion ver;
    EXPECT_FALSE(LoadVersionConfig(ver));
    EXPECT_EQ(ver.m_strPassword, L"");
    EXPECT_EQ(ver.m_strProductVersion, L"");
}

TEST(VersionConfigTest, GoldenSave) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, kHeader);
    tree.Write(MenusSdkTree::kCfg, kCfg);
    ASSERT_TRUE(SaveVersionConfigAt(ValidVersion(), FixedClock()));
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), kSavedHeader);
    // The comment of the password line stays.
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg),
              "OV_PROJECT_NAME_LIST := demo\r\nZU_DIAG_AUTH_PASSWORD := Abcdef12; diag\r\nX := 1\r\n");
}

TEST(VersionConfigTest, EmptyChipNameGivesProductVersionAlone) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, "#define PRODUCT_CFG_FULL_VERSION_STR \"x\"");
    tree.Write(MenusSdkTree::kCfg, kCfg);
    CVersion ver = ValidVersion();
    ver.m_strChipSolutionName.clear();
    ASSERT_TRUE(SaveVersionConfigAt(ver, FixedClock()));
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader),
              "#define PRODUCT_CFG_FULL_VERSION_STR \"V100R001C00B020SPC010\"");
}

TEST(VersionConfigTest, SaveWithoutPasswordLineWritesHeaderOnly) {
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, kHeader);
    tree.Write(MenusSdkTree::kCfg, "X := 1\r\n");
    ASSERT_TRUE(SaveVersionConfigAt(ValidVersion(), FixedClock()));
    EXPECT_EQ(tree.Read(MenusSdkTree::kCfg), "X := 1\r\n");
    EXPECT_EQ(tree.Read(MenusSdkTree::kVerHeader), kSavedHeader);
}

// Old defines the compiler never sees stand above the real ones (and old password lines above the
// real one): the dialog loads the live values, and a save rewrites the live lines only.
struct StaleDefinesCase {
    const char* pszName;
    std::string strDead;
};

void PrintTo(const StaleDefinesCase& c, std::ostream* os) {
    *os << c.pszName;
}

class StaleDefinesTest : public ::testing::TestWithParam<StaleDefinesCase> {};

TEST_P(StaleDefinesTest, LoadAndSaveTakeTheLiveLines) {
    const StaleDefinesCase& c = GetParam();
    MenusSdkTree tree;
    tree.Write(MenusSdkTree::kVerHeader, c.strDead + kHeader);
    const std::string strCfgDecoys =
        "#ZU_DIAG_AUTH_PASSWORD := Gone0000\r\nZU_DIAG_AUTH_PASSWORD.bak := Gone1111\r\n";
    tree.Write(MenusSdkTree::kCfg, strCfgDecoys + kCfg);
    CVersion ver;
    ASSERT_TRUE(LoadVersionConfig(ver));
    EXPECT_EQ(ver.m_strChipSolutionName, L"Old");
    EXPECT_EQ(ver.m_strProductVersion, L"V100R001C00\"   /* product */");
    EXPECT_EQ(ver.m_strFileVersion, L"1.0.0.0");
    EXPECT_EQ(ver.m_strPassword, L"Old12345");

    ASSERT_TRUE(SaveVersionConfigAt(ValidVersion(), FixedClock()));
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

struct SaveFailureCase {
    const char* pszName;
    bool bHeader;
    const wchar_t* pszChip;
    const wchar_t* pszPassword;
};

class SaveFailureTest : public ::testing::TestWithParam<SaveFailureCase> {};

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

// --- the dialog -----------------------------------------------------------------------------------

struct DialogCase {
    const char* pszName;
    const wchar_t* arrTexts[5];
    const wchar_t* pszMessage;  // null: accepted
};

class VerPswDialogTest : public ::testing::TestWithParam<DialogCase> {};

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
    QTimer::singleShot(0, [&] {
        auto* pDlg = qobject_cast<CDialogVerPsw*>(QApplication::activeModalWidget());
        ASSERT_NE(pDlg, nullptr);
        pDlg->m_editProductVersion->setText("V100R001C00");
        pDlg->m_editFileVersion->setText("1.0.0.0");
        pDlg->m_editPassword->setText("Another1");
        pDlg->m_editBootloaderVersion->setText("1.0.0");
        pDlg->m_btnOk->click();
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
    const std::wstring strWhy = platform::DecodeLocale(std::strerror(geteuid() == 0 ? EPERM : EACCES));
    ASSERT_EQ(prompt.vecTexts.size(), 1u);
    EXPECT_EQ(prompt.vecTexts[0], kSaveVersionFailedMessage + strCfg + L" (no write permission for " +
                                      strCfg + L": " + strWhy + L")");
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

}  // namespace
