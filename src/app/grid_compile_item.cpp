/*
 * Lists compile modules in a QTableWidget, one row per module, with status, name, build path,
 * result and log columns. FillRows loads the texts. RefreshStatus rereads each module through
 * GetCompileModuleAndClearChanged and colours the rows. The context menu offers a build of the
 * selected enabled rows, plus Goto or Open depending on the clicked cell. OnBuildSelection writes
 * selection, wait status and link options into the module store and g_BuildState, then asks for
 * the build through a queued signal. Goto and Open pass paths to the desktop opener.
 */
#include "app/grid_compile_item.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <set>

#include "app/color_ref.h"
#include "app/desktop_opener.h"
#include "app/menu_command.h"
#include "core/build_state.h"
#include "core/env_config.h"
#include "core/paths.h"
#include "core/prompt.h"

namespace {

// The widths follow column position in Init's order: status, name, build path, result, log. The
// status width is only a minimum, which FitStatusColumn may raise.
constexpr int kColumnWidths[] = {CGridCompileItem::kStatusColumnWidth, 120, 300, 250, 350};
constexpr int kRowHeaderWidth = 30;

// Joins the first nCount names with commas: {"a","b","c"} with 2 gives "a,b", and 0 gives "".
std::wstring JoinNames(const UltraCArray_T<std::wstring>& arrNames, int nCount) {
    std::wstring strOut;
    for (int i = 0; i < nCount; ++i) {
        if (i > 0) {
            strOut += L",";
        }
        strOut += arrNames[i];
    }
    return strOut;
}

// Indices 0 to count-1 of every compile module, used to reset all modules before the selection is
// applied.
UltraCArray_T<int> AllRecordIndices() {
    UltraCArray_T<int> arrAll;
    const int nCount = GetCompileModuleCount();
    for (int i = 0; i < nCount; ++i) {
        arrAll.Add(i);
    }
    return arrAll;
}

}  // namespace

CGridCompileItem::CGridCompileItem(QWidget* pParent) : QTableWidget(pParent) {
    Init();
}

CGridCompileItem::~CGridCompileItem() = default;

void CGridCompileItem::Init() {
    setObjectName(QStringLiteral("IDC_GRID"));
    for (const std::wstring* pTitle :
         {&m_strTitleStatus, &m_strTitleName, &m_strTitleBuildPath, &m_strTitleResult, &m_strTitleLog}) {
        // Each column is added with its title as key; FindColumn is later called with these same
        // title members to locate status, result and log.
        m_arrCols.Add(_OV_GRID_COLS_STRU_{*pTitle}, *pTitle);
    }
    setColumnCount(m_arrCols.GetSize());
    for (int i = 0; i < m_arrCols.GetSize(); ++i) {
        setHorizontalHeaderItem(i, new QTableWidgetItem(QString::fromStdWString(m_arrCols[i].strTitle)));
        // kColumnWidths has one entry for each of the five titles added above, so a new column
        // needs a width here as well.
        setColumnWidth(i, kColumnWidths[i]);
    }
    // This fits the font in use at construction; changeEvent refits the column when the font or
    // style changes.
    FitStatusColumn();
    // The row header numbers rows from 1.
    verticalHeader()->setVisible(true);
    verticalHeader()->setFixedWidth(kRowHeaderWidth);
    horizontalHeader()->setVisible(true);
    // Cells hold read-only text; FillRows also leaves ItemIsEditable off.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control; the arrow keys move between cells.
    setTabKeyNavigation(false);
    // One line per cell: wrapping would break a path after its first "/" and hide the rest.
    setWordWrap(false);
    // Selection works per cell; GetSelectedRowIds folds the selected cells into rows.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAcceptDrops(false);
}

int CGridCompileItem::CellWidthFor(const QString& strText) const {
    QStyleOptionViewItem option;
    // Measures with the view's own item option, so the width matches how the style paints a cell
    // holding this text. One pixel is added for the grid line when the grid is shown.
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = strText;
    const int nGridLine = showGrid() ? 1 : 0;
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width() + nGridLine;
}

void CGridCompileItem::FitStatusColumn() {
    const int nStatusCol = FindColumn(m_strTitleStatus);
    if (nStatusCol < 0) {
        return;
    }
    // The widths were made for a narrower font than Linux desktops have: "Compile SDK Success" was cut.
    int nWidth = kStatusColumnWidth;
    // The loop starts at -1 so that status is measured too. The widest of the texts for -1 up to
    // BUILD_RESULT_COUNT-1 wins, and the result is never below kStatusColumnWidth.
    for (int nStatus = -1; nStatus < BUILD_RESULT_COUNT; ++nStatus) {
        nWidth = std::max(nWidth, CellWidthFor(QString::fromStdWString(CompileModule::StatusText(nStatus))));
    }
    setColumnWidth(nStatusCol, nWidth);
}

void CGridCompileItem::changeEvent(QEvent* pEvent) {
    QTableWidget::changeEvent(pEvent);
    // A font or style change alters text widths, so the status column is refitted after the base
    // class has handled the change.
    if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange) {
        FitStatusColumn();
    }
}

void CGridCompileItem::FillRows(const UltraCArray_T<UltraCArray_T<std::wstring>>& arrRows) {
    // Painting is held off while rows are rebuilt, then a single repaint follows.
    setUpdatesEnabled(false);
    clearSelection();
    // Setting zero rows first drops every old item, so no text survives from an earlier fill, even
    // when the row count is unchanged.
    setRowCount(0);
    setRowCount(arrRows.GetSize());
    for (int nRow = 0; nRow < arrRows.GetSize(); ++nRow) {
        const UltraCArray_T<std::wstring>& arrCells = arrRows[nRow];
        for (int nCol = 0; nCol < columnCount(); ++nCol) {
            // A row shorter than the column count gets empty cells; cells beyond columnCount are
            // ignored.
            auto* pItem = new QTableWidgetItem(
                nCol < arrCells.GetSize() ? QString::fromStdWString(arrCells[nCol]) : QString());
            pItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            setItem(nRow, nCol, pItem);
        }
    }
    setUpdatesEnabled(true);
    viewport()->update();
}

void CGridCompileItem::SetCellText(int nRow, int nCol, const std::wstring& strText) {
    // A cell with no item, including one out of range, is left alone.
    if (QTableWidgetItem* pItem = item(nRow, nCol)) {
        pItem->setText(QString::fromStdWString(strText));
    }
}

std::wstring CGridCompileItem::CellText(int nRow, int nCol) const {
    const QTableWidgetItem* pItem = item(nRow, nCol);
    return pItem == nullptr ? std::wstring() : pItem->text().toStdWString();
}

bool CGridCompileItem::IsRowEnabled(int nRow) const {
    if (nRow < 0 || nRow >= rowCount()) {
        return false;
    }
    const QTableWidgetItem* pItem = item(nRow, 0);
    // A row's state is read from its first column. Rows outside 0 to rowCount-1 count as disabled.
    return pItem != nullptr && (pItem->flags() & Qt::ItemIsEnabled);
}

void CGridCompileItem::SetRowEnabled(int nRow, bool bEnabled) {
    for (int nCol = 0; nCol < columnCount(); ++nCol) {
        QTableWidgetItem* pItem = item(nRow, nCol);
        if (pItem == nullptr) {
            continue;
        }
        // Disabled cells also lose ItemIsSelectable, so they cannot be selected at all.
        pItem->setFlags(bEnabled ? (Qt::ItemIsSelectable | Qt::ItemIsEnabled) : Qt::NoItemFlags);
        if (bEnabled) {
            // Clearing the role returns the text to the palette colour instead of fixing one.
            pItem->setData(Qt::ForegroundRole, QVariant());
        } else {
            pItem->setForeground(QColorFromColorRef(kDisabledTextColor));
        }
    }
}

void CGridCompileItem::SetRowBackColor(int nRow, COLORREF crColor) {
    for (int nCol = 0; nCol < columnCount(); ++nCol) {
        QTableWidgetItem* pItem = item(nRow, nCol);
        if (pItem == nullptr) {
            continue;
        }
        // kDefaultColor clears the background role so the view's own background shows through.
        if (crColor == kDefaultColor) {
            pItem->setData(Qt::BackgroundRole, QVariant());
        } else {
            pItem->setBackground(QColorFromColorRef(crColor));
        }
    }
}

void CGridCompileItem::RefreshStatus() {
    const int nStatusCol = FindColumn(m_strTitleStatus);
    const int nResultCol = FindColumn(m_strTitleResult);
    const int nLogCol = FindColumn(m_strTitleLog);
    const int nCount = GetCompileModuleCount();
    for (int i = 0; i < nCount; ++i) {
        // Every module is read, even one with no row, so each module's changed mark is cleared on
        // every refresh.
        const CompileModule module = GetCompileModuleAndClearChanged(i);
        // A module beyond the row count, or a grid with no status column, gets no update.
        if (i >= rowCount() || nStatusCol < 0) {
            continue;
        }
        SetRowEnabled(i, module.bEnabled);
        QTableWidgetItem* pStatus = item(i, nStatusCol);
        if (pStatus == nullptr) {
            continue;
        }
        pStatus->setText(QString::fromStdWString(module.GetStatusText()));
        if (module.bEnabled) {
            // The row background is reset first, then only the status cell takes the status
            // colour; -1 leaves it at the default.
            SetRowBackColor(i, kDefaultColor);
            const int nColor = module.GetStatusColor();
            if (nColor != -1) {
                pStatus->setBackground(QColorFromColorRef(static_cast<COLORREF>(nColor)));
            }
        } else {
            // Disabled rows take kDisabledRowColor across every cell, the status cell included.
            SetRowBackColor(i, kDisabledRowColor);
        }
        if (nResultCol >= 0) {
            SetCellText(i, nResultCol, module.strResult);
        }
        if (nLogCol >= 0) {
            SetCellText(i, nLogCol, module.strLog);
        }
    }
    viewport()->update();
}

// The std::set removes duplicates from several selected cells in one row and sorts the rows
// ascending. Example: cells (2,1), (0,3) and (2,4) give ids {0,2}.
void CGridCompileItem::GetSelectedRowIds(UltraCArray_T<int>& arrIds) const {
    arrIds.RemoveAll();
    std::set<int> setRows;
    for (const QModelIndex& index : selectedIndexes()) {
        if (IsRowEnabled(index.row())) {
            setRows.insert(index.row());
        }
    }
    for (const int nRow : setRows) {
        arrIds.Add(nRow);
    }
}

// Appends without clearing arrIds first, unlike GetSelectedRowIds.
void CGridCompileItem::GetDisabledRowIds(UltraCArray_T<int>& arrIds) const {
    for (int nRow = 0; nRow < rowCount(); ++nRow) {
        if (!IsRowEnabled(nRow)) {
            arrIds.Add(nRow);
        }
    }
}

void CGridCompileItem::GetRowNames(const UltraCArray_T<int>& arrIds,
                                   UltraCArray_T<std::wstring>& arrNames) const {
    for (const int nId : arrIds) {
        // Names come from kColName. Ids out of range are skipped, so arrNames can be shorter than
        // arrIds.
        if (nId >= 0 && nId < rowCount() && columnCount() >= 2) {
            arrNames.Add(CellText(nId, kColName));
        }
    }
}

void CGridCompileItem::DescribeSelection(std::wstring& strCaption) const {
    strCaption.clear();
    UltraCArray_T<int> arrIds;
    GetSelectedRowIds(arrIds);
    if (arrIds.IsEmpty()) {
        return;
    }
    // The ids are ascending, so this compares the highest selected row with LastRow().
    const bool bLinkChosen = arrIds[arrIds.GetUpperBound()] == LastRow();
    UltraCArray_T<std::wstring> arrNames;
    GetRowNames(arrIds, arrNames);
    // The caption is a menu's text, so the names show as written.
    for (std::wstring& strName : arrNames) {
        strName = MenuTextOf(strName);
    }

    // Examples: LastRow alone gives "Link"; rows A and B plus LastRow give "Compile A,B && Link";
    // rows A and B give "Compile A,B". When linking, the last name is left out as the link row's
    // own.
    if (arrIds.GetSize() == 1) {
        strCaption =
            bLinkChosen ? L"Link" : L"Compile " + (arrNames.IsEmpty() ? std::wstring() : arrNames[0]);
    } else if (bLinkChosen) {
        strCaption = L"Compile " + JoinNames(arrNames, arrNames.GetSize() - 1) + L" && Link";
    } else {
        strCaption = L"Compile " + JoinNames(arrNames, arrNames.GetSize());
    }

    const _BUILD_OPTION_STRU_& stOption = g_BuildState.stOption;
    // The extra steps appear only when linking, matching OnBuildSelection, which sets bMakeUpg
    // only then.
    if (bLinkChosen) {
        if (IsUpgradeImagesOn()) {
            strCaption += L" && Build upgrade images";
        }
        if (stOption.bMakeSdk) {
            strCaption += L" && Make SDK";
        }
        if (stOption.bCompileSdk) {
            strCaption += L" && Compile SDK";
        }
    }
    // The incremental marker is appended whether or not linking is chosen.
    if (stOption.bIncrementCompile) {
        strCaption += L"【增量编译】";
    }
}

std::unique_ptr<QMenu> CGridCompileItem::CreateContextMenu(const QPoint& ptViewport) {
    auto pMenu = std::make_unique<QMenu>(this);
    // A click below the last row gives nRow -1 and so nCol -1, which leads to the Goto entry for
    // the output folder.
    const int nRow = rowAt(ptViewport.y());
    const int nCol = nRow < 0 ? -1 : columnAt(ptViewport.x());

    // The build entry depends on the clicked row being enabled, but its caption covers the whole
    // enabled selection, not just the clicked row.
    if (IsRowEnabled(nRow)) {
        std::wstring strCaption;
        DescribeSelection(strCaption);
        if (!strCaption.empty()) {
            QAction* pBuild = pMenu->addAction(QString::fromStdWString(strCaption));
            pBuild->setData(kBuildSelectionCommand);
            // While read-only, the entry is shown disabled rather than hidden.
            pBuild->setEnabled(!m_bReadOnly);
            connect(pBuild, &QAction::triggered, this, &CGridCompileItem::OnBuildSelection);
        }
    }

    const std::wstring strText = nCol < 0 ? std::wstring() : CellText(nRow, nCol);
    QString strItem2;
    // Empty area: Goto, which opens the product output folder. A build path cell with text: Goto
    // that path. A log cell with text: Open its logs. Other cells get no second entry.
    if (nCol < 0 || (nCol == kColBuildPath && !strText.empty())) {
        strItem2 = QStringLiteral("Goto");
    } else if (nCol == kColLog && !strText.empty()) {
        strItem2 = QStringLiteral("Open");
    }
    if (!strItem2.isEmpty()) {
        QAction* pGoto = pMenu->addAction(strItem2);
        pGoto->setData(kGotoOpenCommand);
        connect(pGoto, &QAction::triggered, this, &CGridCompileItem::OnGotoOrOpen);
    }

    // The point is stored even when no menu results. OnGotoOrOpen derives the cell from this
    // point, not from the current selection.
    m_ptMenu = ptViewport;
    if (pMenu->actions().isEmpty()) {
        return nullptr;
    }
    return pMenu;
}

void CGridCompileItem::contextMenuEvent(QContextMenuEvent* pEvent) {
    pEvent->accept();
    // rowAt and columnAt work in viewport coordinates, so the global position is mapped into the
    // viewport.
    std::unique_ptr<QMenu> pMenu = CreateContextMenu(viewport()->mapFromGlobal(pEvent->globalPos()));
    if (pMenu) {
        pMenu->exec(pEvent->globalPos());
    }
}

void CGridCompileItem::OnBuildSelection() {
    UltraCArray_T<int> arrIds;
    GetSelectedRowIds(arrIds);
    if (arrIds.IsEmpty()) {
        return;
    }
    const bool bLinkChosen = arrIds[arrIds.GetUpperBound()] == LastRow();
    // The global options are set together with the selection, so the build reads link and upgrade
    // flags that match it.
    g_BuildState.stOption.bLink = bLinkChosen;
    g_BuildState.stOption.bMakeUpg = bLinkChosen && IsUpgradeImagesOn();

    UltraCArray_T<int> arrDisabled;
    GetDisabledRowIds(arrDisabled);
    const UltraCArray_T<int> arrAll = AllRecordIndices();

    // Each pass overrides the one before: all rows are cleared, the chosen rows are set, then
    // disabled rows are reset. A disabled row therefore never ends up selected or waiting.
    SetCompileModulesSelected(false, arrAll);
    SetCompileModulesSelected(true, arrIds);
    SetCompileModulesSelected(false, arrDisabled);
    SetCompileModulesStatus(BUILD_RESULT_NOT_BUILD, arrAll);
    SetCompileModulesStatus(BUILD_RESULT_WAIT, arrIds);
    SetCompileModulesStatus(BUILD_RESULT_NOT_BUILD, arrDisabled);
    ClearModuleResults(arrIds);
    ClearModuleLogs(arrIds);
    // Rereads the module store, so the grid shows the wait states before the build starts.
    RefreshStatus();

    // Queued, so the signal goes out once control is back in the event loop, not from inside the
    // action's triggered handler.
    QMetaObject::invokeMethod(
        this, [this] { emit StartBuildRequested(0); }, Qt::QueuedConnection);
}

void CGridCompileItem::OpenLocalPath(const std::wstring& strPath) const {
    // With no opener set, nothing opens and nothing is reported.
    if (m_pOpener != nullptr) {
        m_pOpener->Open(strPath);
    }
}

void CGridCompileItem::OpenProductOutputDir() const {
    // Example: "  /out/prod " becomes "/out/prod/". A trailing backslash also counts as the
    // separator.
    QString strDir = QString::fromStdWString(g_EnvConfig.GetProductOutputDir()).trimmed();
    if (!strDir.endsWith(u'/') && !strDir.endsWith(u'\\')) {
        strDir += u'/';
    }
    // The folder is created first, so the opener finds it even before any build has written there.
    CreateDirForPath(strDir.toStdWString());
    OpenLocalPath(strDir.toStdWString());
}

void CGridCompileItem::OnGotoOrOpen() {
    const int nRow = rowAt(m_ptMenu.y());
    const int nCol = nRow < 0 ? -1 : columnAt(m_ptMenu.x());
    // An empty area, or a cell with no item, opens the product output folder.
    if (nCol < 0 || item(nRow, nCol) == nullptr) {
        OpenProductOutputDir();
        return;
    }
    const std::wstring strText = CellText(nRow, nCol);
    if (nCol == kColLog) {
        // A log cell can hold several paths separated by ';'. "a.log; b.log" opens a.log and
        // b.log, each with its own opener process, and empty pieces are skipped.
        for (const QString& strPiece : QString::fromStdWString(strText).split(u';')) {
            const QString strFile = strPiece.trimmed();
            if (!strFile.isEmpty()) {
                OpenLocalPath(strFile.toStdWString());
            }
        }
        return;
    }
    if (strText.empty()) {
        return;
    }
    if (nCol == kColBuildPath) {
        OpenLocalPath(strText);
    } else if (m_pPrompt != nullptr) {
        m_pPrompt->Ask(strText, PromptButtons::Ok, PromptIcon::None, PromptAnswer::Ok);
    }
}
