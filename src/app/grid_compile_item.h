#pragma once
#include <QPoint>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <string>

#include "core/compile_module.h"
#include "core/containers.h"

class CDesktopOpener;
class IPrompt;
class QMenu;

struct _OV_GRID_COLS_STRU_ {
    std::wstring strTitle;
    std::wstring DefaultKey() const { return strTitle; }
};

// The module table of the form view: row i shows module record i of the build state, the last row
// being the link module. Cells are never editable; a row is enabled exactly when its record is.
class CGridCompileItem : public QTableWidget {
    Q_OBJECT

  public:
    static constexpr int kControlId = 1;              // IDC_GRID
    static constexpr int kBuildSelectionCommand = 1;  // ID_GRID_BUILD_SELECTION
    static constexpr int kGotoOpenCommand = 2;        // ID_GRID_GOTO_OPEN
    static constexpr int kColStatus = 0;
    static constexpr int kColName = 1;
    static constexpr int kColBuildPath = 2;
    static constexpr int kColResult = 3;
    static constexpr int kColLog = 4;
    static constexpr COLORREF kDisabledRowColor = MakeColorRef(200, 200, 200);
    // Qt greys a disabled row's text to about the row's own grey; this keeps it readable on it.
    static constexpr COLORREF kDisabledTextColor = MakeColorRef(64, 64, 64);
    static constexpr int kStatusColumnWidth = 155;
    static constexpr COLORREF kDefaultColor = static_cast<COLORREF>(-1);

    explicit CGridCompileItem(QWidget* pParent = nullptr);
    ~CGridCompileItem() override;

    // Replaces all rows; row j's cell k is arrRows[j][k] where that exists.
    void FillRows(const UltraCArray_T<UltraCArray_T<std::wstring>>& arrRows);
    // Copies status, enabled state, result and log of every module record into its row.
    void RefreshStatus();

    // Enabled selected rows, each once, ascending.
    void GetSelectedRowIds(UltraCArray_T<int>& arrIds) const;
    // Positions of the rows that are not enabled, ascending.
    void GetDisabledRowIds(UltraCArray_T<int>& arrIds) const;
    // Appends the Name cell of each listed row that exists.
    void GetRowNames(const UltraCArray_T<int>& arrIds, UltraCArray_T<std::wstring>& arrNames) const;
    // Caption of the build item for the current selection; empty without one.
    void DescribeSelection(std::wstring& strCaption) const;

    // kDefaultColor gives the cells back the grid's own colour.
    void SetRowBackColor(int nRow, COLORREF crColor);
    bool IsRowEnabled(int nRow) const;
    int FindColumn(const std::wstring& strTitle) const { return m_arrCols.FindIndex(strTitle); }

    // On while a build runs: the build item is greyed.
    void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
    bool IsReadOnly() const { return m_bReadOnly; }

    // The menu for a click at a point of the viewport, remembered for "Goto"/"Open"; null when it
    // would be empty. Item 1 builds the selection, item 2 goes to or opens the cell's target.
    std::unique_ptr<QMenu> CreateContextMenu(const QPoint& ptViewport);
    // Marks the selected rows "Wait" and the others "Not Build", then posts StartBuildRequested(0).
    void OnBuildSelection();
    // Opens what the cell at the menu's point names (see CreateContextMenu).
    void OnGotoOrOpen();

    // The Advance menu's first row, "build the upgrade images"; off until set.
    void SetUpgradeImagesQuery(std::function<bool()> fnQuery) { m_fnUpgradeImages = std::move(fnQuery); }
    // Where a cell's text is shown when it names nothing to open.
    void SetPrompt(IPrompt* pPrompt) { m_pPrompt = pPrompt; }
    // What "Goto" and "Open" open local paths with; without one they open nothing.
    void SetOpener(CDesktopOpener* pOpener) { m_pOpener = pOpener; }

  signals:
    // Stands for WM_START_BUILD posted to the view: emitted from the event loop after
    // OnBuildSelection has returned. nCleanAll is 0: only the selected modules are cleaned.
    void StartBuildRequested(int nCleanAll);

  protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

  private:
    void Init();
    int LastRow() const { return rowCount() - 1; }
    bool IsUpgradeImagesOn() const { return m_fnUpgradeImages && m_fnUpgradeImages(); }
    void SetRowEnabled(int nRow, bool bEnabled);
    // Width a cell needs to show the text whole, as the grid's delegate measures it.
    int CellWidthFor(const QString& strText) const;
    // The Status column holds its longest text in the grid's font, never less than its own width.
    void FitStatusColumn();
    void SetCellText(int nRow, int nCol, const std::wstring& strText);
    std::wstring CellText(int nRow, int nCol) const;
    void OpenLocalPath(const std::wstring& strPath) const;
    void OpenProductOutputDir() const;

    CMapArray<_OV_GRID_COLS_STRU_> m_arrCols;
    std::wstring m_strTitleStatus = L"Status";
    std::wstring m_strTitleName = L"Name";
    std::wstring m_strTitleBuildPath = L"Build Path";
    std::wstring m_strTitleResult = L"Result";
    std::wstring m_strTitleLog = L"Log";
    QPoint m_ptMenu;  // viewport coordinates of the last context menu
    bool m_bReadOnly = false;
    std::function<bool()> m_fnUpgradeImages;
    CDesktopOpener* m_pOpener = nullptr;
    IPrompt* m_pPrompt = nullptr;
};
