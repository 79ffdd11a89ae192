/*
 * Tests CGridCompileItem against four compile modules, A, B, C and LINK, held in the global module
 * list. The fixture fills the grid from those modules, copies their state into the cells with
 * RefreshStatus, and wires the upgrade query to m_bUpgrade and the opener to a desktop opener and
 * a recording prompt. The tests change modules or build options, call RefreshStatus or a grid
 * action, and check cells, painted pixels, the selection caption, context menus, the posted build
 * start and the paths handed to the opener. Several tests call SetUp again for each case, so every
 * case starts from fresh modules and default options.
 */
#include "app/grid_compile_item.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/desktop_opener.h"
#include "app/qt_print.h"
#include "color_contrast.h"
#include "core/build_state.h"
#include "core/env_config.h"
#include "core/prompt.h"
#include "support/fake_opener.h"
#include "support/recording_prompt.h"

namespace {

// Row index of the link module, the fourth and last row.
constexpr int kLink = 3;  // rows A, B, C and the link module

using testsupport::RecordingPrompt;

class GridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_BuildState.stOption = _BUILD_OPTION_STRU_();
        ClearCompileModules();
        UltraCArray_T<UltraCArray_T<std::wstring>> arrRows;
        for (const wchar_t* pszName : {L"A", L"B", L"C", L"LINK"}) {
            CompileModule module;
            module.strName = pszName;
            module.strBuildPath = std::wstring(L"/sdk/") + pszName;
            module.strResult = std::wstring(L"old result ") + pszName;
            // Logs end with "; ", the separator form the Log column shows.
            module.strLog = std::wstring(L"/logs/") + pszName + L".log; ";
            AddCompileModule(module);
            // One row per module: an empty Status cell, the name and the build path.
            arrRows.Add(UltraCArray_T<std::wstring>{L"", module.strName, module.strBuildPath});
        }
        m_grid.resize(1400, 400);
        m_grid.show();
        m_grid.FillRows(arrRows);
        m_grid.RefreshStatus();
        // Read each time the grid asks, so a case can set m_bUpgrade after SetUp.
        m_grid.SetUpgradeImagesQuery([this] { return m_bUpgrade; });
        m_grid.SetOpener(&m_opener);
        m_grid.SetPrompt(&m_prompt);
    }

    void TearDown() override {
        ClearCompileModules();
        g_BuildState.stOption = _BUILD_OPTION_STRU_();
    }

    void Disable(int nRow) {
        // Changes the global module, then repaints the grid, which only shows what RefreshStatus
        // copies from the modules.
        SetCompileModuleEnabled(nRow, false);
        m_grid.RefreshStatus();
    }

    void Select(const std::vector<std::pair<int, int>>& vecCells) {
        // Cleared first, so only the listed cells end up selected.
        m_grid.clearSelection();
        for (const auto& [nRow, nCol] : vecCells) {
            m_grid.selectionModel()->select(m_grid.model()->index(nRow, nCol), QItemSelectionModel::Select);
        }
    }

    QPoint CellPoint(int nRow, int nCol) const {
        return m_grid.visualRect(m_grid.model()->index(nRow, nCol)).center();
    }
    QPoint BelowLastRow() const {
        const QRect rc = m_grid.visualRect(m_grid.model()->index(kLink, 0));
        // Twenty pixels under the link row's bottom edge: a point on no row.
        return QPoint(rc.center().x(), rc.bottom() + 20);
    }

    std::vector<QString> MenuItems(const QPoint& pt) {
        std::vector<QString> vecItems;
        // A null menu counts as no items.
        if (std::unique_ptr<QMenu> pMenu = m_grid.CreateContextMenu(pt)) {
            for (const QAction* pAction : pMenu->actions()) {
                vecItems.push_back(pAction->text());
            }
        }
        return vecItems;
    }

    bool WaitForOpeners() const {
        // Openers run in the background; this waits up to 10 seconds until none is still running.
        return QTest::qWaitFor([this] { return m_opener.RunningCount() == 0; }, 10000);
    }

    CGridCompileItem m_grid;
    bool m_bUpgrade = false;
    CDesktopOpener m_opener;
    RecordingPrompt m_prompt;
};

TEST_F(GridTest, ColumnsRowNumbersAndReadOnlyCells) {
    const std::vector<std::pair<QString, int>> vecColumns = {
        {"Status", 155}, {"Name", 120}, {"Build Path", 300}, {"Result", 250}, {"Log", 350}};
    ASSERT_EQ(m_grid.columnCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m_grid.horizontalHeaderItem(i)->text(), vecColumns[i].first);
        EXPECT_EQ(m_grid.columnWidth(i), vecColumns[i].second);
        // FindColumn maps a header text back to its column index.
        EXPECT_EQ(m_grid.FindColumn(vecColumns[i].first.toStdWString()), i);
    }
    // Row headers count from 1: row 0 shows "1" and row kLink (3) shows "4".
    EXPECT_EQ(m_grid.model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    EXPECT_EQ(m_grid.model()->headerData(kLink, Qt::Vertical).toString(), QStringLiteral("4"));
    EXPECT_EQ(m_grid.item(1, 1)->text(), QStringLiteral("B"));
    EXPECT_EQ(m_grid.item(1, 2)->text(), QStringLiteral("/sdk/B"));
    for (int nCol = 0; nCol < 5; ++nCol) {
        EXPECT_FALSE(m_grid.item(0, nCol)->flags() & Qt::ItemIsEditable);
    }
}

// A path wider than its column stays on one line and fills the cell; wrapped after "/tmp/", the
// rest would be cut off.
TEST_F(GridTest, LongPathFillsItsCellOnOneLine) {
    // 5 + 60 + 6 = 71 characters, which the next check proves wider than the 300-pixel Build Path
    // column.
    const QString strPath = QStringLiteral("/tmp/") + QString(60, u'x') + QStringLiteral("/sdk/B");
    m_grid.item(1, 2)->setText(strPath);
    const QRect rcCell = m_grid.visualRect(m_grid.model()->index(1, 2));
    ASSERT_GT(m_grid.fontMetrics().horizontalAdvance(strPath), rcCell.width());

    // Inset by 2 pixels so grid lines are not read as text. A pixel whose R+G+B is under 300
    // counts as ink.
    const QImage image = m_grid.viewport()->grab(rcCell.adjusted(2, 2, -2, -2)).toImage();
    int nRightmostInk = -1;
    int nTopInk = image.height();
    int nBottomInk = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor clr = image.pixelColor(x, y);
            if (clr.red() + clr.green() + clr.blue() < 300) {
                nRightmostInk = std::max(nRightmostInk, x);
                nTopInk = std::min(nTopInk, y);
                nBottomInk = std::max(nBottomInk, y);
            }
        }
    }
    // Ink past three quarters of the width shows the text reaches the cell's right side rather
    // than stopping at a wrap.
    EXPECT_GT(nRightmostInk, image.width() * 3 / 4);
    EXPECT_LT(nBottomInk - nTopInk, m_grid.fontMetrics().height()) << "one line of text";
}

struct ColourCase {
    int nStatus;
    QString strText;
    QColor clrStatus;  // invalid: the grid's own colour
};

// Lets gtest name each case by its status number.
void PrintTo(const ColourCase& c, std::ostream* pOut) {
    *pOut << "status " << c.nStatus;
}

class GridColourTest : public GridTest, public ::testing::WithParamInterface<ColourCase> {};

// Colours are compared per component, so a red/blue swap cannot pass.
TEST_P(GridColourTest, StatusCellShowsTextAndColour) {
    const ColourCase& c = GetParam();
    CompileModule module = GetCompileModule(1);
    module.eStatus = static_cast<BUILD_RESULT_E>(c.nStatus);
    module.strResult = L"result text";
    module.strLog = L"/logs/b1.log; ";
    // Set so the check at the end shows that RefreshStatus clears the flag.
    module.bChanged = true;
    SetCompileModule(1, module);
    m_grid.RefreshStatus();

    EXPECT_EQ(m_grid.item(1, 0)->text(), c.strText);
    const QVariant background = m_grid.item(1, 0)->data(Qt::BackgroundRole);
    if (c.clrStatus.isValid()) {
        EXPECT_EQ(background.value<QBrush>().color(), c.clrStatus);
    } else {
        // An invalid expected colour means the cell carries no background data at all.
        EXPECT_FALSE(background.isValid());
    }
    // Only the Status cell is coloured; the other four cells carry no background.
    for (int nCol = 1; nCol < 5; ++nCol) {
        EXPECT_FALSE(m_grid.item(1, nCol)->data(Qt::BackgroundRole).isValid()) << nCol;
    }
    EXPECT_EQ(m_grid.item(1, 3)->text(), QStringLiteral("result text"));
    EXPECT_EQ(m_grid.item(1, 4)->text(), QStringLiteral("/logs/b1.log; "));
    EXPECT_FALSE(GetCompileModule(1).bChanged);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, GridColourTest,
    ::testing::Values(ColourCase{BUILD_RESULT_NONE, "", QColor(255, 255, 255)},
                      ColourCase{BUILD_RESULT_WAIT, "Wait", QColor(128, 164, 0)},
                      ColourCase{BUILD_RESULT_COMPILE_FAILED, "Compile Failed", QColor(255, 0, 0)},
                      ColourCase{BUILD_RESULT_LINK_SUCCESS_BEFORE_UPG, "Link Success", QColor(255, 128, 64)},
                      ColourCase{BUILD_RESULT_LINK_SUCCESS, "Link Success", QColor(128, 255, 0)},
                      ColourCase{BUILD_RESULT_NOT_BUILD, "Not Build", QColor(128, 164, 100)},
                      ColourCase{77, "Unknown", QColor()}));

TEST_F(GridTest, DisabledRowIsGreyAndReportedDisabled) {
    Disable(2);
    EXPECT_FALSE(m_grid.IsRowEnabled(2));
    EXPECT_TRUE(m_grid.IsRowEnabled(1));
    for (int nCol = 0; nCol < 5; ++nCol) {
        // All five cells of the disabled row, the Status cell included, are grey RGB(200,200,200).
        EXPECT_EQ(m_grid.item(2, nCol)->background().color(), QColor(200, 200, 200));
    }
    UltraCArray_T<int> arrDisabled;
    m_grid.GetDisabledRowIds(arrDisabled);
    EXPECT_EQ(arrDisabled.Vector(), std::vector<int>{2});

    SetCompileModuleEnabled(2, true);
    m_grid.RefreshStatus();
    EXPECT_TRUE(m_grid.IsRowEnabled(2));
    // Re-enabling removes the role data instead of setting white, so the cell falls back to the
    // grid's own colours.
    EXPECT_FALSE(m_grid.item(2, 1)->data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(m_grid.item(2, 1)->data(Qt::ForegroundRole).isValid());
}

// Qt's own grey for disabled text, #BEBEBE, all but vanished on the row's RGB(200,200,200).
TEST_F(GridTest, DisabledRowTextIsReadableOnItsGrey) {
    QFont font = m_grid.font();
    font.setPixelSize(16);
    m_grid.setFont(font);
    CompileModule module = GetCompileModule(2);
    module.eStatus = BUILD_RESULT_NOT_BUILD;
    SetCompileModule(2, module);
    Disable(2);
    const QColor clrBack(200, 200, 200);
    for (int nCol = 0; nCol < 5; ++nCol) {
        const QColor clrText = m_grid.item(2, nCol)->foreground().color();
        // 4.5:1 is the usual minimum contrast for normal-size text.
        EXPECT_GE(ContrastRatio(clrText, clrBack), 4.5) << nCol;
    }

    // As painted: the Status and Name cells of the disabled row.
    m_grid.clearSelection();
    // With no selection and no current item, no highlight paints over the row being measured.
    m_grid.setCurrentItem(nullptr);
    QApplication::processEvents();
    const QImage image = m_grid.viewport()->grab().toImage();
    for (const int nCol : {0, 1}) {
        const QRect rcCell = m_grid.visualRect(m_grid.model()->index(2, nCol)).adjusted(1, 1, -1, -1);
        // The inset top-left pixel proves the cell is painted in the row's grey, so the ink is
        // measured against the real background.
        EXPECT_EQ(image.pixelColor(rcCell.topLeft()), clrBack) << nCol;
        const QColor clrInk = InkColor(image, rcCell, clrBack);
        EXPECT_GE(ContrastRatio(clrInk, clrBack), 4.5) << nCol << " ink " << clrInk.name().toStdString();
    }
}

// The view gives the grid a 16-pixel font after creating it; 22 stands for a larger desktop font.
class GridStatusWidthTest : public GridTest, public ::testing::WithParamInterface<int> {};

// The status column's least width, 155 pixels, leaves room for the status texts in a narrow font;
// with Linux fonts it cut "Compile SDK Success" to "Compile SDK Su...". The column widens to the
// widest status text and never gets narrower than that width.
TEST_P(GridStatusWidthTest, EveryStatusTextFitsTheStatusColumn) {
    QFont font = m_grid.font();
    font.setPixelSize(GetParam());
    m_grid.setFont(font);
    const QFontMetrics metrics(m_grid.font());
    // Text margin on each side: the style's focus-frame horizontal margin plus 1.
    const int nTextMargin = m_grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &m_grid) + 1;
    EXPECT_GE(m_grid.columnWidth(0), 155);
    // Walks from -1 through every status below BUILD_RESULT_COUNT, so every status text is
    // measured.
    for (int nStatus = -1; nStatus < BUILD_RESULT_COUNT; ++nStatus) {
        CompileModule module = GetCompileModule(1);
        module.eStatus = static_cast<BUILD_RESULT_E>(nStatus);
        SetCompileModule(1, module);
        m_grid.RefreshStatus();
        const QString strText = m_grid.item(1, 0)->text();
        ASSERT_EQ(strText.toStdWString(), CompileModule::StatusText(nStatus));
        const QModelIndex index = m_grid.model()->index(1, 0);
        const QRect rcCell = m_grid.visualRect(index);
        EXPECT_LE(metrics.horizontalAdvance(strText) + 2 * nTextMargin, rcCell.width())
            << strText.toStdString();
        // The delegate's own measure, the one that decides whether the text is cut.
        EXPECT_LE(m_grid.sizeHintForIndex(index).width(), rcCell.width()) << strText.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(FontPixels, GridStatusWidthTest, ::testing::Values(16, 22));

struct CaptionCase {
    std::vector<std::pair<int, int>> vecCells;
    std::vector<int> vecDisabled;
    bool bUpgrade;
    bool bMakeSdk;
    bool bCompileSdk;
    bool bIncrement;
    std::wstring strCaption;
};

// Each case gives selected cells, disabled rows, the upgrade answer, the three options and the
// expected caption. Parts after the compile list, the upgrade and SDK steps, appear only when the
// link row is chosen (compare the A,C case with the link cases). A row selected in several columns
// counts once. Names follow row order, whatever the selection order. Disabled rows are dropped,
// and a selection of only disabled rows gives an empty caption. The incremental suffix follows
// bIncrementCompile.
TEST_F(GridTest, DescribeSelection) {
    const std::vector<CaptionCase> vecCases = {
        {{}, {}, true, true, true, true, L""},
        {{{1, 0}}, {}, false, false, false, false, L"Compile B"},
        {{{0, 0}, {0, 3}, {0, 4}}, {}, false, false, false, false, L"Compile A"},
        {{{kLink, 1}}, {}, false, false, false, false, L"Link"},
        {{{kLink, 1}},
         {},
         true,
         true,
         true,
         false,
         L"Link && Build upgrade images && Make SDK && Compile SDK"},
        {{{0, 1}, {1, 1}, {kLink, 1}},
         {},
         true,
         false,
         false,
         false,
         L"Compile A,B && Link && Build upgrade images"},
        {{{2, 1}, {0, 1}}, {}, true, true, true, false, L"Compile A,C"},
        {{{1, 1}}, {}, false, false, false, true, L"Compile B【增量编译】"},
        {{{0, 1}, {kLink, 2}}, {}, false, false, true, true, L"Compile A && Link && Compile SDK【增量编译】"},
        {{{0, 1}, {1, 1}}, {1}, false, false, false, false, L"Compile A"},
        {{{1, 1}}, {1}, false, false, false, false, L""},
    };
    for (const CaptionCase& c : vecCases) {
        // Rebuilds the modules and resets the options; the case's settings are applied after it.
        SetUp();
        for (const int nRow : c.vecDisabled) {
            SetCompileModuleEnabled(nRow, false);
        }
        m_grid.RefreshStatus();
        m_bUpgrade = c.bUpgrade;
        g_BuildState.stOption.bMakeSdk = c.bMakeSdk;
        g_BuildState.stOption.bCompileSdk = c.bCompileSdk;
        g_BuildState.stOption.bIncrementCompile = c.bIncrement;
        Select(c.vecCells);

        // Starts non-empty, so the empty expected captions prove that DescribeSelection overwrites
        // the string.
        std::wstring strCaption = L"stale";
        m_grid.DescribeSelection(strCaption);
        EXPECT_EQ(strCaption, c.strCaption);
    }
}

// A module's name shows in the build item as written: Qt shows "&&" as "&" and takes a lone "&" as
// the mark of a shortcut, dropping it.
TEST_F(GridTest, ModuleNamesShowInTheContextMenuAsWritten) {
    UltraCArray_T<UltraCArray_T<std::wstring>> arrRows;
    for (const wchar_t* pszName : {L"m&n", L"&b", L"C", L"LINK"}) {
        arrRows.Add(UltraCArray_T<std::wstring>{L"", pszName, L"/sdk/x"});
    }
    m_grid.FillRows(arrRows);
    const struct {
        std::vector<std::pair<int, int>> cells;
        QString shown;
    } cases[] = {
        {{{0, 1}}, "Compile m&n"},
        {{{0, 1}, {1, 1}, {kLink, 1}}, "Compile m&n,&b & Link"},
    };
    for (const auto& c : cases) {
        Select(c.cells);
        std::unique_ptr<QMenu> pMenu = m_grid.CreateContextMenu(CellPoint(0, 1));
        ASSERT_NE(pMenu, nullptr);
        const QAction* pBuild = pMenu->actions().front();
        // iconText shows the text as displayed: the caption's " && " appears as " & ", while the
        // single "&" in each name survives. So the names are escaped in the action text, and no
        // character is taken as a shortcut.
        EXPECT_EQ(pBuild->iconText(), c.shown);
        EXPECT_TRUE(QKeySequence::mnemonic(pBuild->text()).isEmpty()) << pBuild->text().toStdString();
    }
}

TEST_F(GridTest, ContextMenuItems) {
    Disable(2);
    CompileModule module = GetCompileModule(1);
    module.strLog.clear();
    SetCompileModule(1, module);
    m_grid.RefreshStatus();

    struct MenuCase {
        int nRow;  // -1: below the last row
        int nCol;
        std::vector<QString> vecItems;
    };
    // "Goto" appears on the Build Path column and below the rows, and "Open" only on a non-empty
    // Log cell. A disabled row has no build item, so its Name cell gives no items.
    const std::vector<MenuCase> vecCases = {
        {0, 0, {"Compile A"}},
        {0, 1, {"Compile A"}},
        {0, 2, {"Compile A", "Goto"}},
        {0, 3, {"Compile A"}},
        {0, 4, {"Compile A", "Open"}},
        {1, 4, {"Compile B"}},  // empty Log cell
        {2, 2, {"Goto"}},       // disabled row: no build item
        {2, 1, {}},
        {-1, 0, {"Goto"}},
    };
    for (const MenuCase& c : vecCases) {
        // A point below the rows leaves the previous selection as it was.
        if (c.nRow >= 0) {
            Select({{c.nRow, c.nCol}});
        }
        const QPoint pt = c.nRow < 0 ? BelowLastRow() : CellPoint(c.nRow, c.nCol);
        EXPECT_EQ(MenuItems(pt), c.vecItems) << c.nRow << "," << c.nCol;
    }

    Select({{0, 0}});
    // In read-only mode the build item is still listed but greyed.
    m_grid.SetReadOnly(true);
    std::unique_ptr<QMenu> pMenu = m_grid.CreateContextMenu(CellPoint(0, 0));
    ASSERT_NE(pMenu, nullptr);
    EXPECT_FALSE(pMenu->actions().front()->isEnabled()) << "the build item is greyed during a build";
}

struct BuildCase {
    std::vector<int> vecRows;
    std::vector<int> vecDisabled;
    bool bUpgrade;
    std::vector<BUILD_RESULT_E> vecStatus;
    bool bLink;
    bool bMakeUpg;
};

TEST_F(GridTest, BuildSelectionMarksRowsAndPostsTheStart) {
    // Short names for the status each row is expected to reach.
    const auto W = BUILD_RESULT_WAIT;
    const auto N = BUILD_RESULT_NOT_BUILD;
    // The link row sets bLink, and bMakeUpg also needs the upgrade answer (the second and third
    // cases). A disabled row in the selection is skipped (the last case), and unchosen rows become
    // NOT_BUILD.
    const std::vector<BuildCase> vecCases = {
        {{1}, {}, true, {N, W, N, N}, false, false},
        {{0, kLink}, {}, true, {W, N, N, W}, true, true},
        {{kLink}, {}, false, {N, N, N, W}, true, false},
        {{0, 1}, {1}, true, {W, N, N, N}, false, false},
    };
    for (const BuildCase& c : vecCases) {
        SetUp();
        for (const int nRow : c.vecDisabled) {
            SetCompileModuleEnabled(nRow, false);
        }
        m_grid.RefreshStatus();
        m_bUpgrade = c.bUpgrade;
        g_BuildState.stOption.bMakeSdk = true;
        g_BuildState.stOption.bCompileSdk = false;
        std::vector<std::pair<int, int>> vecCells;
        for (const int nRow : c.vecRows) {
            vecCells.emplace_back(nRow, 1);
        }
        Select(vecCells);

        // The spy is attached before the call, so an emission during the call would be counted.
        QSignalSpy spyStart(&m_grid, &CGridCompileItem::StartBuildRequested);
        m_grid.OnBuildSelection();
        EXPECT_EQ(spyStart.count(), 0) << "the start is posted, not called";

        for (int i = 0; i < 4; ++i) {
            const CompileModule module = GetCompileModule(i);
            const bool bChosen = c.vecStatus[i] == W;
            EXPECT_EQ(module.eStatus, c.vecStatus[i]) << i;
            EXPECT_EQ(module.bSelected, bChosen) << i;
            // Chosen rows lose their result and log, while the others keep the "old result" text
            // from SetUp.
            EXPECT_EQ(module.strResult.empty(), bChosen) << i << ": only the chosen rows lose their result";
            EXPECT_EQ(module.strLog.empty(), bChosen) << i;
            EXPECT_EQ(m_grid.item(i, 0)->text(), QString::fromStdWString(module.GetStatusText()));
        }
        EXPECT_EQ(g_BuildState.stOption.bLink, c.bLink);
        EXPECT_EQ(g_BuildState.stOption.bMakeUpg, c.bMakeUpg);
        EXPECT_TRUE(g_BuildState.stOption.bMakeSdk) << "the SDK options stay";
        EXPECT_FALSE(g_BuildState.stOption.bCompileSdk);

        // The OR also accepts a start that was already delivered by the time waiting stops.
        ASSERT_TRUE(spyStart.wait(1000) || spyStart.count() == 1);
        ASSERT_EQ(spyStart.count(), 1);
        // The posted start carries 0 as its first argument.
        EXPECT_EQ(spyStart.front().front().toInt(), 0);
    }
}

// The opener gets each path as one argument, never read by a shell.
TEST_F(GridTest, GotoAndOpenHandEachPathToTheOpener) {
    testsupport::FakeOpener fake;
    CompileModule module = GetCompileModule(0);
    // Splits on ';' and trims: "/logs/a;two.log" gives "/logs/a" and "two.log", the blank piece is
    // dropped, and the space inside "a one.log" is kept.
    module.strLog = L"/logs/a one.log; /logs/a;two.log ;  ; ";
    SetCompileModule(0, module);
    m_grid.RefreshStatus();
    // Shell characters in a build path must reach the opener unchanged, as one path.
    const std::string strOddPath = "/sdk/x; rm -rf ~ $(touch y) 'q\"";
    m_grid.item(1, 2)->setText(QString::fromStdString(strOddPath));

    // The clicked cell picked here is what OnGotoOrOpen acts on; the menu itself is thrown away.
    m_grid.CreateContextMenu(CellPoint(0, 4));
    m_grid.OnGotoOrOpen();
    m_grid.CreateContextMenu(CellPoint(1, 2));
    m_grid.OnGotoOrOpen();
    // On the Result column, OnGotoOrOpen shows the result text in a prompt instead of opening
    // anything.
    m_grid.CreateContextMenu(CellPoint(0, 3));
    m_grid.OnGotoOrOpen();
    ASSERT_TRUE(WaitForOpeners());
    // The openers run side by side: their calls are compared as a set.
    std::vector<std::string> vecCalls = fake.Calls();
    std::sort(vecCalls.begin(), vecCalls.end());
    EXPECT_EQ(vecCalls,
              (std::vector<std::string>{"1:/logs/a", "1:/logs/a one.log", "1:" + strOddPath, "1:two.log"}));
    EXPECT_EQ(m_prompt.vecTexts, std::vector<std::wstring>{L"old result A"});
}

TEST_F(GridTest, GotoBelowTheRowsCreatesAndOpensTheOutputDirectory) {
    testsupport::FakeOpener fake;
    QTemporaryDir dirTemp;
    ASSERT_TRUE(dirTemp.isValid());
    // These globals are changed for this test and restored at its end.
    const std::wstring strSavedDelivery = g_EnvConfig.m_strDeliveryDir;
    const std::wstring strSavedProduct = g_EnvConfig.m_strProductName;
    g_EnvConfig.m_strDeliveryDir = dirTemp.path().toStdWString() + L"/delivery";
    g_EnvConfig.m_strProductName = L"demo";
    // With debug set, the folder gets the "_Debug" suffix: delivery/demo_Debug/.
    g_BuildState.stOption.bDebug = true;

    ASSERT_EQ(MenuItems(BelowLastRow()), std::vector<QString>{"Goto"});
    m_grid.OnGotoOrOpen();

    const QString strExpected = dirTemp.path() + QStringLiteral("/delivery/demo_Debug/");
    // The delivery directory did not exist in the new temporary tree, so OnGotoOrOpen created it
    // before opening it.
    EXPECT_TRUE(QDir(strExpected).exists());
    ASSERT_TRUE(WaitForOpeners());
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"1:" + strExpected.toStdString()});
    g_EnvConfig.m_strDeliveryDir = strSavedDelivery;
    g_EnvConfig.m_strProductName = strSavedProduct;
}

}  // namespace
