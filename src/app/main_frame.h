#pragma once
#include <QMainWindow>
#include <QPointer>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/app_prompt.h"
#include "app/pending_text_queue.h"
#include "app/product_menu.h"
#include "core/output_sink.h"
#include "core/stdout_echo.h"

class CAdvanceMenu;
class CCmdCtl_Rp;
class CConfigMenu;
class CDesktopOpener;
class CCustomBuildController;
class CCustomBuildMenu;
class COrvantaView;
class COutputWnd;
class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QMenuBar;
class QTimer;
class UiCallBridge;
struct _CUSTOM_BUILD_INFO_STRU_;

// Command ids of the frame's menus (object names of their actions).
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_VIEW_LOG_PANE = 149;
constexpr unsigned kApplicationLook = 215;

// Index of the first menu-bar entry whose caption equals strCaption exactly (case counts); -1 if none.
int FindMenuBarButton(QMenuBar* pMenuBar, const QString& strCaption);
// Inserts the popup at position nPos (appended when beyond the end) under the caption; the bar takes
// the popup over. False without a bar or a popup.
bool InsertMenuBarPopup(QMenuBar* pMenuBar, int nPos, QMenu* pPopup, const QString& strCaption);

// The main window: menu bar, status bar, the dockable "Log" pane, the Product menu, the owner of the
// menu models; the window the log sink writes to.
class CMainFrame : public QMainWindow, public IOutputSink {
    Q_OBJECT
  public:
    explicit CMainFrame(QWidget* pParent = nullptr);
    ~CMainFrame() override;

    // Menu bar, status bar, Log pane. 0, or -1 when the Log pane cannot be made.
    int OnCreate();

    void SetActiveView(COrvantaView* pView);
    // The size a new frame takes on a screen with this much room.
    static QSize DefaultSize(const QSize& sizeAvailable);
    // The Log pane's height when it opens, where the screen has room for it.
    static constexpr int kLogPaneHeight = 500;
    // Start-up: the Log pane opens kLogPaneHeight tall where the view keeps its form's minimum, then
    // the frame shrinks (never grows) so that the view is no larger than its form.
    void FitToView();
    // Lays out the menu bar, the view and the panes now, also while the window is hidden.
    void RecalcLayout();
    COrvantaView* GetActiveView() const { return m_pView; }
    UiCallBridge* GetBridge() const { return m_pBridge; }
    // Opens files and folders for every menu and the grid.
    CDesktopOpener* GetDesktopOpener() const { return m_pOpener; }

    // How long the UI thread lets text of other threads gather before it takes it (the console shows
    // text on a slower timer anyway).
    static constexpr int kPendingTextDelayMs = 10;

    // Log sink target, any thread: the text is queued, in the log's order, for standard output and
    // the console, which the UI thread writes.
    void OnOutputPieces(std::span<const std::u16string_view> pieces, int nType) override;
    // On the UI thread the queued text is shown at once; another thread wakes the UI thread, or waits
    // until it took the text when too much waits (back-pressure), and waits while standard output
    // is behind (ReleaseOutputWaiters).
    void FinishOutput() override;
    // UI thread: text other threads queued goes to the console now. Runs before every call another
    // thread makes to the UI, so an end-of-build notice finds every earlier text in the console.
    void DrainPendingText();
    // UI thread, while it waits for other threads (a stop): those held back by a standard output
    // that stalls go on.
    void ReleaseOutputWaiters() { m_echo.ReleaseWaiters(); }
    // UI thread: the text queued so far reaches standard output's file, unless it stalls
    // (StdoutEcho::kStallBound).
    void FlushStdoutEcho() {
        DrainPendingText();
        m_echo.Flush();
    }

    void ShowLogPane(bool bShow);
    // F6: shows the pane docked at the bottom when hidden, hides it when shown.
    void ToggleLogPane();
    COutputWnd* GetLogPane() const { return m_pLogPane; }
    QDockWidget* GetLogDock() const { return m_pLogDock; }
    CCmdCtl_Rp* GetConsole() const;

    void SetMenuBarEnabled(bool bEnabled);
    void OnLookCommand(unsigned nId);

    // Product menu.
    void InitProductList();
    void SetSingleProduct(const std::wstring& strName);
    bool BuildProductMenu();
    void SelectProduct(const std::wstring& strName);
    std::wstring GetSelectedProduct() const;
    bool GetProductConfigPath(std::wstring& strOut) const;
    void OnProductSelect(int nId);
    ProductMenu* GetProductMenu() const { return m_pProductMenu.get(); }
    QMenu* GetProductPopup() const { return m_pProductPopup; }

    // Custom build items.
    CCustomBuildController* GetCustomBuild() const { return m_pCustomBuild.get(); }
    void RebuildCustomBuildMenu(const _CUSTOM_BUILD_INFO_STRU_& info);
    bool LoadCustomBuildFlags();
    void ApplyCustomBuildToModules();
    bool CheckCustomBuildItemByName(const std::wstring& strName);
    // State of a custom-build item by its text ("MAKE_SDK"); false when there is no such item.
    bool FindCustomBuildItemChecked(const std::wstring& strText, bool& bChecked) const;

    // Advance menu, row 0: build the upgrade image after linking.
    bool IsUpgradeImagesEnabled() const;
    CAdvanceMenu* GetAdvanceMenu() const { return m_pAdvanceMenu; }

    AppPrompt& Prompt() { return m_prompt; }
    // Where the log's standard-output copy goes (tests).
    void SetEchoFileForTest(std::FILE* pFile) { m_echo = StdoutEcho(pFile != nullptr ? fileno(pFile) : -1); }

    bool IsBuildRunning() const;

    // What closing the window does; without bAsk an interactive run does not ask before it stops a
    // build. Returns whether the window may close; bStoppedBuild tells whether a running build was
    // stopped.
    bool OnCloseRequest(bool& bStoppedBuild, bool bAsk = true);
    // SIGINT / SIGTERM / SIGHUP, in every mode: closing without the question.
    void CloseFromSignal();
    // The process is ending outside the event loop (a library called exit(), as the toolkit does
    // when its display goes away): closing without the question, then what the end of a run does,
    // at once: the product types saved, every reader thread joined, the output flushed.
    void EndWithoutEventLoop();

    // Runs a menu command by its id, as a click would.
    void PostCommand(int nId);

  protected:
    void closeEvent(QCloseEvent* pEvent) override;

  private:
    // Returns whether the window may close; ends the run with the right code when it does.
    bool HandleClose(bool bAsk);
    void CloseUnattended();
    void CreateMenuBar();
    void CreateStatusBar();
    bool CreateLogPane();
    QAction* AddCommand(QMenu* pMenu, const QString& strText, int nId);
    void UpdateProductMarks();
    void OpenLogPane();

    // Standard output gets the text on the UI thread, in the log's order, so a flooding reader thread
    // does not convert it too; a thread of the echo's own writes it.
    void ShowPendingText();
    void EchoText(const std::deque<PendingTextQueue::Text>& queue);
    void ShowInConsole(std::u16string&& strText, int nType);

    COrvantaView* m_pView = nullptr;
    UiCallBridge* m_pBridge = nullptr;
    COutputWnd* m_pLogPane = nullptr;
    QDockWidget* m_pLogDock = nullptr;
    CConfigMenu* m_pConfigMenu = nullptr;
    CDesktopOpener* m_pOpener = nullptr;
    CAdvanceMenu* m_pAdvanceMenu = nullptr;
    QMenu* m_pViewMenu = nullptr;
    QMenu* m_pProductPopup = nullptr;
    CCustomBuildMenu* m_pCustomBuildMenu = nullptr;
    std::unique_ptr<ProductMenu> m_pProductMenu;
    std::unique_ptr<CCustomBuildController> m_pCustomBuild;
    AppPrompt m_prompt;

    // A flooding tool must not wait on the UI thread for every line: other threads queue their text
    // and wait only once the queue is full.
    PendingTextQueue m_textQueue;
    StdoutEcho m_echo;                // written on the UI thread
    QTimer* m_pTimerDrain = nullptr;  // UI thread
};

extern CMainFrame* g_pMainFrame;
