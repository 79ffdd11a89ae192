/*
 * Tests how product file names in the SDK's product directory become rows of the Product menu, how
 * ov.cfg's OV_PROJECT_NAME_LIST selects one of them, and what choosing a row does. Each test
 * writes files into the fixture's SDK tree and calls Create to scan and select. It then reads back
 * the global g_ProductMenuItems list, the frame's popup, the window title and ov.cfg. Rows are
 * sorted in code-point order, so uppercase names come first, and they take consecutive ids from
 * 31002; OnProductSelect takes such an id. A name that would leave the product directory, or that
 * the project line cannot hold, is refused with a message, and no file changes.
 */
#include "app/product_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "frame_fixture.h"
#include "qt_print.h"
#include "support/turkish_locale.h"

namespace {

// One file name, whether it names a product, and the product name expected from it.
struct FileNameCase {
    std::wstring strFile;
    bool bListed;
    std::wstring strProduct;
};

class ProductFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

// The cases show the rule: the name is cut at its last dot and again at the dot before that, and
// the middle part is not checked, so "abc.old.config" also gives "abc". A name with one dot, an
// empty part such as "a..b", or a control character is refused, and the output string keeps
// "unchanged".
TEST_P(ProductFileNameTest, CutsTwiceBeforeTheLastDot) {
    const FileNameCase& c = GetParam();
    std::wstring strProduct = L"unchanged";
    EXPECT_EQ(GetProductNameFromFileName(c.strFile, strProduct), c.bListed) << c.strFile;
    EXPECT_EQ(strProduct, c.bListed ? c.strProduct : L"unchanged");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProductFileNameTest,
    ::testing::Values(FileNameCase{L"abc.product.config", true, L"abc"},
                      FileNameCase{L"a.b.product.config", true, L"a.b"},
                      FileNameCase{L"abc.old.config", true, L"abc"}, FileNameCase{L"x.y.config", true, L"x"},
                      FileNameCase{L"B.PRODUCT.CONFIG", true, L"B"}, FileNameCase{L"abc.config", false, L""},
                      FileNameCase{L".config", false, L""}, FileNameCase{L"a..b.product.config", false, L""},
                      FileNameCase{L"bad\x01name.product.config", false, L""}));

// Names of g_ProductMenuItems in row order, so a whole listing can be compared in one expectation.
std::vector<std::wstring> ListedNames() {
    std::vector<std::wstring> vecNames;
    for (const auto& item : g_ProductMenuItems.GetItems()) {
        vecNames.push_back(item.strName);
    }
    return vecNames;
}

// demo.product.config is removed so that only the files written here count. "abc.config" and
// "notes.txt" have a single dot and are left out. The other four are listed with uppercase first,
// as ids 31002 to 31005.
TEST(ProductMenuTest, ScanListsSortedFilesWithIdsFrom31002) {
    FrameFixture f(false);
    const std::string strDir = MenusSdkTree::kProductDir;
    f.Sdk().Remove(strDir + "/demo.product.config");
    for (const char* pszFile : {"zeta.product.config", "a.b.product.config", "abc.config",
                                "ABC.PRODUCT.CONFIG", "abc.old.config", "notes.txt"}) {
        f.Sdk().Write(strDir + "/" + pszFile, "");
    }
    f.Sdk().Write(MenusSdkTree::kCfg, "OV_PROJECT_NAME_LIST := abc\r\n");
    f.Create();
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"ABC", L"a.b", L"abc", L"zeta"}));
    EXPECT_EQ(g_ProductMenuItems[0].nId, 31002);
    EXPECT_EQ(g_ProductMenuItems[3].nId, 31005);
    // "abc" ignoring case: both rows are checked; the first counts as the selection.
    const ProductMenu* pMenu = f.Frame().GetProductMenu();
    ASSERT_NE(pMenu, nullptr);
    EXPECT_TRUE(pMenu->arrItems[0].bChecked);
    EXPECT_FALSE(pMenu->arrItems[1].bChecked);
    EXPECT_TRUE(pMenu->arrItems[2].bChecked);
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"ABC");
    EXPECT_EQ(f.Frame().windowTitle(), QStringLiteral("Orvanta - ABC"));
    EXPECT_EQ(pMenu->strTitle, L"Product");
}

// A CMainFrame is built here by hand with OnCreate and then InitProductList. ov.cfg says "ABC"
// while the file is "abc", and the row is still checked. ov.cfg keeps its bytes, so a scan only
// reads it.
TEST(ProductMenuTest, ScanSelectsProjectIgnoringCaseAndOnlyReadsCfg) {
    FrameFixture f(false);
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/abc.product.config", "");
    const std::string strCfg = "OV_PROJECT_NAME_LIST := ABC ; keep\r\nOTHER := 1";
    f.Sdk().Write(MenusSdkTree::kCfg, strCfg);
    CMainFrame frame;
    frame.OnCreate();
    frame.InitProductList();
    EXPECT_EQ(frame.GetSelectedProduct(), L"abc");
    EXPECT_EQ(f.Sdk().Read(MenusSdkTree::kCfg), strCfg);
    // One mark per popup action in menu order: abc is checked and the demo row is not.
    QStringList marks;
    for (QAction* pAction : frame.GetProductPopup()->actions()) {
        marks << (pAction->isChecked() ? QStringLiteral("x") : QStringLiteral("-"));
    }
    EXPECT_EQ(marks, (QStringList{QStringLiteral("x"), QStringLiteral("-")}));
}

// "a..b" is refused as a product name, so only demo is listed. "../demo" in ov.cfg is refused
// rather than matched, so nothing is selected. Both refusals reach the console log, and ov.cfg is
// left byte for byte.
TEST(ProductMenuTest, UnsafeNamesAreRefusedWithAMessageAndNothingWritten) {
    FrameFixture f(false);
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/a..b.product.config", ProductConfig("CCO"));
    const std::string strCfg = "OV_PROJECT_NAME_LIST := ../demo\r\n";
    f.Sdk().Write(MenusSdkTree::kCfg, strCfg);
    f.Create();
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"demo"}));
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"");
    EXPECT_EQ(f.Sdk().Read(MenusSdkTree::kCfg), strCfg);
    const QString strLog = f.ConsoleText();
    EXPECT_TRUE(strLog.contains(QStringLiteral("Product name refused"))) << strLog.toStdString();
    EXPECT_TRUE(strLog.contains(QStringLiteral("OV_PROJECT_NAME_LIST refused"))) << strLog.toStdString();
}

// A project name that matches no row selects nothing and loads no module. The title then carries
// no product part.
TEST(ProductMenuTest, ReadingProjectNameLeavesCfgUntouchedWhenNothingMatches) {
    FrameFixture f(false);
    const std::string strCfg = "OV_PROJECT_NAME_LIST := other ; c\r\n";
    f.Sdk().Write(MenusSdkTree::kCfg, strCfg);
    f.Create();
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"");
    EXPECT_EQ(f.Sdk().Read(MenusSdkTree::kCfg), strCfg);
    EXPECT_EQ(GetCompileModuleCount(), 0);
    EXPECT_EQ(f.Frame().windowTitle(), QStringLiteral("Orvanta"));
}

// Only the first three titles and the last are pinned; other menus may stand between Advance and
// View.
TEST(ProductMenuTest, MenuBarOrderIsProductConfigAdvanceView) {
    FrameFixture f;
    QStringList titles;
    for (QAction* pAction : f.Frame().menuBar()->actions()) {
        titles << pAction->text();
    }
    ASSERT_GE(titles.size(), 4);
    EXPECT_EQ(titles.first(), QStringLiteral("Product"));
    EXPECT_EQ(titles[1], QStringLiteral("Config"));
    EXPECT_EQ(titles[2], QStringLiteral("Advance"));
    EXPECT_EQ(titles.last(), QStringLiteral("View"));
}

// With m_bBackground set, m_strProduct becomes the only row even though no file of that name
// exists. The title gains the "(Command line)" mark, and the config path is still built from the
// name under a/Config/product.
TEST(ProductMenuTest, BackgroundProductIsListedAloneWithoutScan) {
    FrameFixture f(false);
    g_App.m_bBackground = true;
    g_App.m_strProduct = L"Ghost";
    f.Create();
    ASSERT_EQ(g_ProductMenuItems.GetSize(), 1);
    EXPECT_EQ(g_ProductMenuItems[0].strName, L"Ghost");
    EXPECT_EQ(g_ProductMenuItems[0].nId, 31002);
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"Ghost");
    EXPECT_EQ(f.Frame().windowTitle(), QStringLiteral("Orvanta(Command line) - Ghost"));
    std::wstring strPath;
    f.Frame().GetProductConfigPath(strPath);
    EXPECT_EQ(strPath, f.Sdk().WPath("a/Config/product/Ghost.product.config"));
}

// m_strProduct alone does not replace the scan: only the demo file on disk is listed.
TEST(ProductMenuTest, ProductOptionWithoutBackgroundScansDirectory) {
    FrameFixture f(false);
    g_App.m_strProduct = L"Ghost";
    f.Create();
    EXPECT_EQ(ListedNames(), (std::vector<std::wstring>{L"demo"}));
}

// "other" sorts after demo and so has id 31003. Choosing it loads its modules and writes "other;
// project" into ov.cfg's project line. The type check also moves from box 0 to box 2.
TEST(ProductMenuTest, ChoosingProductLoadsItAndSetsTitle) {
    FrameFixture f(false);
    f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/other.product.config", ProductConfig("NDM", 4));
    f.Create();
    ASSERT_EQ(f.Frame().GetSelectedProduct(), L"demo");
    f.Frame().OnProductSelect(31003);
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"other");
    EXPECT_EQ(GetCompileModuleCount(), 4);
    EXPECT_EQ(f.Frame().windowTitle(), QStringLiteral("Orvanta - other"));
    EXPECT_NE(f.Sdk().Read(MenusSdkTree::kCfg).find("OV_PROJECT_NAME_LIST := other; project"),
              std::string::npos);
    EXPECT_TRUE(f.View().GetTypeBox(2)->isChecked());
    EXPECT_FALSE(f.View().GetTypeBox(0)->isChecked());
}

// Eighty files give eighty rows with ids 31002 to 31081. The row with 31081 is listed but
// disabled, and choosing it selects nothing.
TEST(ProductMenuTest, OnlyIdsUpTo31080CanBeChosen) {
    FrameFixture f(false);
    const std::string strDir = MenusSdkTree::kProductDir;
    f.Sdk().Remove(strDir + "/demo.product.config");
    // Two digits keep the names in number order, so row i has id 31002 + i; row 78 is 31080 and
    // row 79 is 31081.
    for (int i = 0; i < 80; ++i) {
        char szName[32];
        std::snprintf(szName, sizeof(szName), "p%02d.product.config", i);
        f.Sdk().Write(strDir + "/" + szName, "");
    }
    f.Create();
    ASSERT_EQ(g_ProductMenuItems.GetSize(), 80);
    EXPECT_EQ(g_ProductMenuItems[78].nId, 31080);
    EXPECT_EQ(g_ProductMenuItems[79].nId, 31081);
    QMenu* pPopup = f.Frame().GetProductPopup();
    ASSERT_NE(pPopup, nullptr);
    EXPECT_TRUE(pPopup->actions()[78]->isEnabled());
    EXPECT_FALSE(pPopup->actions()[79]->isEnabled());
    f.Frame().OnProductSelect(31081);
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"");
}

// Names compared ignoring case are ASCII names: the locale the toolkit selects has no say, and a
// character beyond ASCII matches only itself.
TEST(ProductMenuTest, MarkByNameFoldsAsciiOnlyUnderATurkishLocale) {
    // The cases only mean something when the Turkish locale can really be switched on; otherwise
    // the test is skipped with the reason.
    testsupport::ScopedTurkishLocale locale;
    if (!locale.Active()) {
        GTEST_SKIP() << testsupport::ScopedTurkishLocale::Why();
    }
    struct Case {
        std::wstring strRow;
        std::wstring strName;
        bool bChecked;
    };
    // Under Turkish case rules, U+0130 lowers to "i" and U+0131 uppers to "I". The cases expect
    // neither fold, while ASCII letters fold both ways and U+0130 still matches itself next to an
    // ASCII "TEM".
    const Case cases[] = {
        {L"DIAG", L"diag", true},      {L"diag", L"DIAG", true},      {L"Item_I", L"iTEM_i", true},
        {L"\x130tem", L"item", false}, {L"\x131tem", L"Item", false}, {L"\x130tem", L"\x130TEM", true},
    };
    for (const Case& c : cases) {
        // A fresh one-row menu for each case, so the checked mark depends only on that pair of
        // names.
        ProductMenu menu;
        _MENU_ITEM_INFO_STRU_ item;
        item.strName = c.strRow;
        item.nId = 31002;
        menu.arrItems.Add(item);
        menu.MarkByName(c.strName);
        EXPECT_EQ(menu.arrItems[0].bChecked, c.bChecked)
            << QString::fromStdWString(c.strRow).toStdString() << " / "
            << QString::fromStdWString(c.strName).toStdString();
    }
}

// The file name as the test writes it: UTF-8, what the program reads file names as.
std::string Utf8(const std::wstring& strName) {
    return QString::fromStdWString(strName).toStdString();
}

// Chosen in the menu, a name ov.cfg's project line cannot carry is refused with a message naming it;
// the product before stays selected and loaded, and no file changes.
TEST(ProductMenuTest, ChoosingANameOvCfgCannotHoldChangesNothing) {
    // Five names, each with one character the project line cannot carry: ";", "#", a blank, "$" or
    // U+0142. Together with demo they make the six rows counted at the end.
    const std::wstring names[] = {L"a;b", L"c#d", L"a b", L"x$y", L"\x142"};
    FrameFixture f(false);
    for (const auto& strName : names) {
        f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/" + Utf8(strName) + ".product.config",
                      ProductConfig("NDM", 5));
    }
    f.Create();
    ASSERT_EQ(f.Frame().GetSelectedProduct(), L"demo");
    // Snapshots taken while demo is selected. After each refused choice, ov.cfg, demo's file, the
    // module count of three, type box 1 and the title must all still match them.
    const std::string strCfg = f.Sdk().Read(MenusSdkTree::kCfg);
    const std::string strDemo = f.Sdk().Read(std::string(MenusSdkTree::kProductDir) + "/demo.product.config");
    const QString strTitle = f.Frame().windowTitle();
    for (const auto& item : g_ProductMenuItems.GetItems()) {
        if (item.strName == L"demo") {
            continue;
        }
        SCOPED_TRACE(Utf8(item.strName));
        // Prompts are cleared for each row, so every choice must raise exactly one message, and
        // that message must contain the row's name.
        f.m_vecPrompts.clear();
        f.Frame().OnProductSelect(item.nId);
        EXPECT_EQ(f.Frame().GetSelectedProduct(), L"demo");
        ASSERT_EQ(f.m_vecPrompts.size(), 1u);
        EXPECT_NE(f.m_vecPrompts[0].find(item.strName), std::wstring::npos) << Utf8(f.m_vecPrompts[0]);
        EXPECT_EQ(f.Sdk().Read(MenusSdkTree::kCfg), strCfg);
        EXPECT_EQ(f.Sdk().Read(std::string(MenusSdkTree::kProductDir) + "/demo.product.config"), strDemo);
        EXPECT_EQ(GetCompileModuleCount(), 3);
        EXPECT_TRUE(f.View().GetTypeBox(1)->isChecked());
        EXPECT_EQ(f.Frame().windowTitle(), strTitle);
    }
    EXPECT_EQ(g_ProductMenuItems.GetSize(), 6);
}

// "&" is no shortcut mark in a product name: the menu shows the name, and choosing it loads the name.
TEST(ProductMenuTest, AmpersandsShowAsWritten) {
    FrameFixture f(false);
    for (const char* pszName : {"a&b", "x&&y"}) {
        f.Sdk().Write(std::string(MenusSdkTree::kProductDir) + "/" + pszName + ".product.config",
                      ProductConfig("CCO"));
    }
    f.Create();
    QStringList shown;
    for (QAction* pAction : f.Frame().GetProductPopup()->actions()) {
        shown << pAction->iconText();  // the text without its shortcut marks, as the menu draws it
    }
    // Sorted as a&b, demo, x&&y. Each row shows every ampersand its name has, so none of them was
    // taken as a shortcut mark.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("a&b"), QStringLiteral("demo"), QStringLiteral("x&&y")}));
    // Row 0 is "a&b"; ov.cfg receives the name with its single ampersand.
    f.Frame().OnProductSelect(g_ProductMenuItems[0].nId);
    EXPECT_EQ(f.Frame().GetSelectedProduct(), L"a&b");
    EXPECT_NE(f.Sdk().Read(MenusSdkTree::kCfg).find("OV_PROJECT_NAME_LIST := a&b"), std::string::npos);
}

}  // namespace
