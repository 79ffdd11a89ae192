#include "app/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>

#include "app/advance_menu.h"
#include "app/cmd_ctl_rp.h"
#include "app/config_menu.h"
#include "app/custom_build_controller.h"
#include "app/custom_build_menu.h"
#include "app/desktop_opener.h"
#include "app/lock_key_labels.h"
#include "app/menu_command.h"
#include "app/orvanta_app.h"
#include "app/orvanta_view.h"
#include "app/output_wnd.h"
#include "app/product_loader.h"
#include "app/ui_call_bridge.h"
#include "core/cfg_file.h"
#include "core/log.h"
#include "core/paths.h"

CMainFrame* g_pMainFrame = nullptr;

int FindMenuBarButton(QMenuBar* pMenuBar, const QString& strCaption) {
    if (pMenuBar == nullptr) {
        return -1;
    }
    const auto actions = pMenuBar->actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->text() == strCaption) {
            return i;
        }
    }
    return -1;
}

bool InsertMenuBarPopup(QMenuBar* pMenuBar, int nPos, QMenu* pPopup, const QString& strCaption) {
    if (pMenuBar == nullptr || pPopup == nullptr) {
        return false;
    }
    pPopup->setTitle(strCaption);
    pPopup->setParent(pMenuBar, pPopup->windowFlags());
    const auto actions = pMenuBar->actions();
    if (nPos >= 0 && nPos < actions.size()) {
        pMenuBar->insertMenu(actions[nPos], pPopup);
    } else {
        pMenuBar->addMenu(pPopup);
    }
    return true;
}

CMainFrame::CMainFrame(QWidget* pParent)
    : QMainWindow(pParent),
      m_pCustomBuild(std::make_unique<CCustomBuildController>()),
      m_textQueue(CCmdCtl_Rp::kMaxAppendChars),
      m_echo(fileno(stdout)) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QStringLiteral("Orvanta"));
    g_App.m_nLookId = kApplicationLook;
    g_pMainFrame = this;
    m_pBridge = new UiCallBridge(this);
    // Text a reader thread queued before its call comes first: the console then ends with the tool's
    // last line when the end-of-build notice is handled.
    m_pBridge->SetBeforeCall([this] { DrainPendingText(); });
    m_pTimerDrain = new QTimer(this);
    m_pTimerDrain->setSingleShot(true);
    connect(m_pTimerDrain, &QTimer::timeout, this, [this] { DrainPendingText(); });
    m_pCustomBuild->SetProductConfigPathProvider([this] {
        std::wstring strPath;
        GetProductConfigPath(strPath);
        return strPath;
    });
    m_pCustomBuild->SetGridRefresh([this] {
        if (m_pView != nullptr) {
            m_pView->RefreshGrid();
        }
    });
    m_pCustomBuild->SetChangeListener([this] {
        if (m_pCustomBuildMenu != nullptr) {
            m_pCustomBuildMenu->RefreshCustomBuildMenu();
        }
    });
    m_prompt.SetWindow(this);
    // The view's questions at close come after the window is hidden; an interactive run still asks.
    m_prompt.SetInteractiveQuery([] { return !g_App.m_bBackground; });
}

CMainFrame::~CMainFrame() {
    // The view reaches the frame's members while it goes away, and its engine may still pump calls.
    if (m_pView != nullptr) {
        m_pView->OnDestroy();
        delete m_pView;
        m_pView = nullptr;
    }
    if (CLog::GetOutputSink() == this) {
        CLog::SetOutputSink(nullptr);
    }
    EchoText(m_textQueue.Close());
    m_echo.Finish();
    m_pBridge->Shutdown();
    if (g_pMainFrame == this) {
        g_pMainFrame = nullptr;
    }
}

int CMainFrame::OnCreate() {
    OnLookCommand(g_App.m_nLookId);
    CreateMenuBar();
    CreateStatusBar();
    if (!CreateLogPane()) {
        return -1;
    }
    if (const QScreen* pScreen = screen()) {
        resize(DefaultSize(pScreen->availableGeometry().size()));
    }
    return 0;
}

QSize CMainFrame::DefaultSize(const QSize& sizeAvailable) {
    return QSize(1100, 860).boundedTo(sizeAvailable);
}

void CMainFrame::RecalcLayout() {
    layout()->invalidate();
    layout()->activate();
}

void CMainFrame::FitToView() {
    if (m_pView == nullptr) {
        return;
    }
    RecalcLayout();
    OpenLogPane();
    const QSize sizeView = m_pView->size();
    resize(size() + (m_pView->SizeToFit(sizeView) - sizeView));
    RecalcLayout();
}

// The log is what users watch during a build: the pane takes its created height where the view
// keeps room for its form's minimum (the grid and its scroll bars in sight); the grid gives up the rest.
void CMainFrame::OpenLogPane() {
    if (m_pLogDock == nullptr || m_pLogDock->isHidden() || m_pLogDock->isFloating()) {
        return;
    }
    const int nRoom = m_pView->height() + m_pLogDock->height() - m_pView->MinimumViewHeight(m_pView->width());
    const int nHeight = std::max(m_pLogDock->minimumSizeHint().height(), std::min(kLogPaneHeight, nRoom));
    resizeDocks({m_pLogDock}, {nHeight}, Qt::Vertical);
    RecalcLayout();
}

void CMainFrame::SetActiveView(COrvantaView* pView) {
    m_pView = pView;
    setCentralWidget(pView);
}

QAction* CMainFrame::AddCommand(QMenu* pMenu, const QString& strText, int nId) {
    QAction* pAction = pMenu->addAction(strText);
    pAction->setObjectName(QString::number(nId));
    return pAction;
}

void CMainFrame::CreateMenuBar() {
    QMenuBar* pBar = menuBar();
    pBar->setObjectName(QStringLiteral("59398"));

    m_pOpener = new CDesktopOpener(this);
    m_pConfigMenu = new CConfigMenu(m_prompt, *m_pOpener, this, this);
    pBar->addMenu(m_pConfigMenu->CreateConfigMenu(pBar));

    m_pAdvanceMenu = new CAdvanceMenu(this, this);
    m_pAdvanceMenu->CreateAdvanceMenuModel();
    pBar->addMenu(m_pAdvanceMenu->CreateAdvanceMenu(pBar));

    m_pViewMenu = pBar->addMenu(QStringLiteral("View"));
    QAction* pStatus = AddCommand(m_pViewMenu, QStringLiteral("Status Bar"), ID_VIEW_STATUS_BAR);
    pStatus->setCheckable(true);
    pStatus->setChecked(true);
    connect(pStatus, &QAction::toggled, this, [this](bool bOn) { statusBar()->setVisible(bOn); });
    QAction* pLog = AddCommand(m_pViewMenu, QStringLiteral("Log\tF6"), ID_VIEW_LOG_PANE);
    connect(pLog, &QAction::triggered, this, [this] { ToggleLogPane(); });
    m_pViewMenu->addSeparator();
    QAction* pAbout = AddCommand(m_pViewMenu, QStringLiteral("About Orvanta..."), ID_APP_ABOUT);
    connect(pAbout, &QAction::triggered, this, [] { g_App.OnAboutCommand(); });

    // F6 works while the menu bar is disabled during a build, so it lives on the frame itself.
    auto* pF6 = new QAction(this);
    pF6->setShortcut(Qt::Key_F6);
    pF6->setShortcutContext(Qt::WindowShortcut);
    connect(pF6, &QAction::triggered, this, [this] { ToggleLogPane(); });
    addAction(pF6);
    // New and Open only repeat the view's update; the document holds nothing.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::New), QKeySequence(QKeySequence::Open)}) {
        auto* pAction = new QAction(this);
        pAction->setShortcut(keys);
        connect(pAction, &QAction::triggered, this, [this] {
            if (m_pView != nullptr) {
                m_pView->OnInitialUpdate();
            }
        });
        addAction(pAction);
    }
    m_pCustomBuildMenu = new CCustomBuildMenu(*m_pCustomBuild, pBar, this);
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* pStatus = statusBar();
    pStatus->setObjectName(QStringLiteral("59393"));
    QLabel* arrLabels[3] = {};
    const char* arrTexts[3] = {"CAP", "NUM", "SCRL"};
    for (int i = 0; i < 3; ++i) {
        arrLabels[i] = new QLabel(QString::fromLatin1(arrTexts[i]), pStatus);
        arrLabels[i]->setObjectName(QString::fromLatin1(arrTexts[i]));
        arrLabels[i]->setEnabled(false);
        pStatus->addPermanentWidget(arrLabels[i]);
    }
    new CLockKeyLabels(arrLabels[0], arrLabels[1], arrLabels[2], this);
}

bool CMainFrame::CreateLogPane() {
    m_pLogDock = new QDockWidget(QStringLiteral("Log"), this);
    m_pLogDock->setObjectName(QString::number(ID_VIEW_LOG_PANE));
    m_pLogDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_pLogDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                            QDockWidget::DockWidgetFloatable);
    m_pLogPane = new COutputWnd(m_pLogDock);
    if (m_pLogPane->GetConsole() == nullptr) {
        return false;
    }
    m_pLogDock->setWidget(m_pLogPane);
    m_pLogDock->resize(100, kLogPaneHeight);
    addDockWidget(Qt::BottomDockWidgetArea, m_pLogDock);
    return true;
}

CCmdCtl_Rp* CMainFrame::GetConsole() const {
    return m_pLogPane == nullptr ? nullptr : m_pLogPane->GetConsole();
}

void CMainFrame::OnOutputPieces(std::span<const std::u16string_view> pieces, int nType) {
    m_textQueue.Put(pieces, nType);
}

void CMainFrame::FinishOutput() {
    if (m_pBridge->IsUiThread()) {
        ShowPendingText();
        return;
    }
    switch (m_textQueue.NextWake()) {
        case PendingTextQueue::Wake::Wait:
            // Through the bridge, so a UI thread that waits for this reader thread takes the text.
            m_pBridge->Call([this] { DrainPendingText(); });
            break;
        case PendingTextQueue::Wake::Now:
            // A flood: the UI thread takes the text while this thread reads on.
            QMetaObject::invokeMethod(
                this, [this] { DrainPendingText(); }, Qt::QueuedConnection);
            break;
        case PendingTextQueue::Wake::Later:
            QMetaObject::invokeMethod(
                this, [this] { m_pTimerDrain->start(kPendingTextDelayMs); }, Qt::QueuedConnection);
            break;
        case PendingTextQueue::Wake::None:
            break;
    }
    // As a pipe holds back its writer; a stop lets it go on (ReleaseOutputWaiters).
    m_echo.WaitForRoom();
}

void CMainFrame::DrainPendingText() {
    ShowPendingText();
}

void CMainFrame::ShowPendingText() {
    std::deque<PendingTextQueue::Text> queue = m_textQueue.Take();
    EchoText(queue);
    for (PendingTextQueue::Text& text : queue) {
        ShowInConsole(std::move(text.strText), text.nType);
    }
}

void CMainFrame::EchoText(const std::deque<PendingTextQueue::Text>& queue) {
    for (const PendingTextQueue::Text& text : queue) {
        if (text.bEcho) {
            m_echo.Write(text.strText, false);
        }
    }
    m_echo.HandOver();
}

// Queued text is handed over, not copied once more.
void CMainFrame::ShowInConsole(std::u16string&& strText, int nType) {
    CCmdCtl_Rp* pConsole = GetConsole();
    if (pConsole == nullptr) {
        return;
    }
    if (nType == 0) {
        pConsole->AppendText(std::move(strText));
    } else {
        pConsole->AppendStyledText(std::move(strText), nType);
    }
}

void CMainFrame::ShowLogPane(bool bShow) {
    if (m_pLogDock == nullptr) {
        return;
    }
    if (m_pLogDock->isFloating() || dockWidgetArea(m_pLogDock) != Qt::BottomDockWidgetArea) {
        m_pLogDock->setFloating(false);
        addDockWidget(Qt::BottomDockWidgetArea, m_pLogDock);
    }
    m_pLogDock->setVisible(bShow);
    if (bShow) {
        m_pLogDock->raise();
    }
}

void CMainFrame::ToggleLogPane() {
    if (m_pLogDock == nullptr) {
        return;
    }
    ShowLogPane(!m_pLogDock->isVisible());
}

void CMainFrame::SetMenuBarEnabled(bool bEnabled) {
    menuBar()->setEnabled(bEnabled);
}

void CMainFrame::OnLookCommand(unsigned nId) {
    // The look is fixed; the value is stored for the framework's profile only.
    g_App.m_nLookId = nId;
    QSettings settings;
    const QString strKey = QStringLiteral("ApplicationLook");
    // Every start stores the same value: rewriting it would cost a locked, flushed write each time.
    if (settings.contains(strKey) && settings.value(strKey).toUInt() == nId) {
        return;
    }
    settings.setValue(strKey, nId);
}

void CMainFrame::PostCommand(int nId) {
    QMetaObject::invokeMethod(
        this,
        [this, nId] {
            if (nId == 1001 && m_pView != nullptr) {
                m_pView->OnBuild();
            } else if (nId == 1002 && m_pView != nullptr) {
                m_pView->OnStop();
            } else if (nId >= ID_PRODUCT_FIRST && nId <= ID_PRODUCT_LAST) {
                OnProductSelect(nId);
            }
        },
        Qt::QueuedConnection);
}

bool CMainFrame::IsBuildRunning() const {
    return m_pView != nullptr && m_pView->IsBuildRunning();
}

bool CMainFrame::OnCloseRequest(bool& bStoppedBuild, bool bAsk) {
    bStoppedBuild = false;
    if (bAsk && !g_App.m_bBackground && IsBuildRunning()) {
        const PromptAnswer answer =
            m_prompt.Ask(L"工作中，是否退出？", PromptButtons::YesNo, PromptIcon::Question, PromptAnswer::No);
        if (answer != PromptAnswer::Yes) {
            return false;
        }
    }
    if (m_pView != nullptr) {
        bStoppedBuild = m_pView->StopForClose();
    }
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* pEvent) {
    if (HandleClose(true)) {
        pEvent->accept();
    } else {
        pEvent->ignore();
    }
}

void CMainFrame::CloseFromSignal() {
    CloseUnattended();
    hide();
}

void CMainFrame::EndWithoutEventLoop() {
    CloseUnattended();
    if (m_pView != nullptr) {
        m_pView->OnDestroy();
    }
    DrainPendingText();
    m_echo.Finish();
}

void CMainFrame::CloseUnattended() {
    // Nobody is there to answer (or the display is gone): every question takes its default answer.
    m_prompt.SetWindow(nullptr);
    m_prompt.SetInteractiveQuery({});
    HandleClose(false);
}

bool CMainFrame::HandleClose(bool bAsk) {
    bool bStoppedBuild = false;
    if (!OnCloseRequest(bStoppedBuild, bAsk)) {
        return false;
    }
    int nCode = kExitSuccess;
    if (g_App.m_bBackground) {
        nCode = (bStoppedBuild || g_App.GetLastBuildOutcome() != COrvantaApp::BuildOutcome::Succeeded)
                    ? kExitBuildFailed
                    : kExitSuccess;
    } else if (!bAsk && bStoppedBuild) {
        // An ending the user did not choose cut the build short: a script must not read it as done.
        nCode = kExitBuildFailed;
    }
    g_App.PostQuit(nCode);
    return true;
}

bool CMainFrame::IsUpgradeImagesEnabled() const {
    return m_pAdvanceMenu == nullptr || m_pAdvanceMenu->GetModel().IsUpgradeImagesEnabled();
}

void CMainFrame::RebuildCustomBuildMenu(const _CUSTOM_BUILD_INFO_STRU_& info) {
    if (m_pCustomBuildMenu != nullptr) {
        m_pCustomBuildMenu->RebuildCustomBuildMenu(info);
    } else {
        m_pCustomBuild->SetCustomBuildInfo(info);
    }
}

bool CMainFrame::LoadCustomBuildFlags() {
    return m_pCustomBuild->LoadCustomBuildFlags();
}

void CMainFrame::ApplyCustomBuildToModules() {
    m_pCustomBuild->ApplyCustomBuildToModules();
}

bool CMainFrame::CheckCustomBuildItemByName(const std::wstring& strName) {
    return m_pCustomBuild->CheckCustomBuildItemByName(strName);
}

bool CMainFrame::FindCustomBuildItemChecked(const std::wstring& strText, bool& bChecked) const {
    return m_pCustomBuild->FindItemChecked(strText, bChecked);
}

// Products.

void CMainFrame::InitProductList() {
    g_strProductMenuTitle = L"Product";
    std::wstring strDir;
    GetProductConfigDir(strDir);
    CStringArray arrFiles;
    FindFilesByExt(arrFiles, strDir, L"config", false);
    for (const auto& strFile : arrFiles) {
        std::wstring strProduct;
        if (!CutProductNameFromFileName(GetFileNameFromPath(strFile), strProduct)) {
            continue;
        }
        if (!IsSafePathName(strProduct)) {
            CLog::Write(L"Product name refused (path separator, \"..\" or control character): " +
                            PrintableName(strProduct),
                        2);
            continue;
        }
        AddProduct(strProduct);
    }
    BuildProductMenu();
    std::wstring strProject;
    GetCfgProjectName(strProject);
    if (m_pProductMenu != nullptr) {
        m_pProductMenu->UncheckAll();
        // A name unfit for a path selects nothing.
        if (IsSafePathName(strProject)) {
            m_pProductMenu->MarkByName(strProject);
        } else if (!strProject.empty()) {
            CLog::Write(L"OV_PROJECT_NAME_LIST refused (path separator, \"..\" or control character): " +
                            PrintableName(strProject),
                        2);
        }
        UpdateProductMarks();
    }
}

void CMainFrame::SetSingleProduct(const std::wstring& strName) {
    if (strName.empty()) {
        return;
    }
    g_strProductMenuTitle = L"Product";
    AddProduct(strName);
    BuildProductMenu();
    SelectProduct(strName);
}

bool CMainFrame::BuildProductMenu() {
    m_pProductMenu = std::make_unique<ProductMenu>();
    auto* pPopup = new QMenu(QStringLiteral("Product"), this);
    pPopup->setObjectName(QStringLiteral("314"));
    auto* pGroup = new QActionGroup(pPopup);
    for (const auto& item : g_ProductMenuItems.GetItems()) {
        QAction* pAction = pPopup->addAction(QString::fromStdWString(MenuTextOf(item.strName)));
        pAction->setObjectName(QString::number(item.nId));
        pAction->setCheckable(true);
        pGroup->addAction(pAction);
        const int nId = item.nId;
        // Ids past the handled range are listed but cannot be chosen.
        pAction->setEnabled(nId >= ID_PRODUCT_FIRST && nId <= ID_PRODUCT_LAST);
        connect(pAction, &QAction::triggered, this, [this, nId] { OnProductSelect(nId); });
        m_pProductMenu->arrItems.Add(item);
    }
    m_pProductMenu->strTitle = g_strProductMenuTitle;
    connect(pPopup, &QMenu::aboutToShow, this, [this] { UpdateProductMarks(); });
    if (m_pProductPopup != nullptr) {
        menuBar()->removeAction(m_pProductPopup->menuAction());
        m_pProductPopup->deleteLater();
    }
    m_pProductPopup = pPopup;
    InsertMenuBarPopup(menuBar(), 0, pPopup, QStringLiteral("Product"));
    UpdateProductMarks();
    return true;
}

void CMainFrame::UpdateProductMarks() {
    if (m_pProductPopup == nullptr || m_pProductMenu == nullptr) {
        return;
    }
    const int nSelected = m_pProductMenu->GetSelectedId();
    if (nSelected < 0) {
        return;
    }
    for (QAction* pAction : m_pProductPopup->actions()) {
        pAction->setChecked(pAction->objectName().toInt() == nSelected);
    }
}

void CMainFrame::SelectProduct(const std::wstring& strName) {
    if (m_pProductMenu == nullptr) {
        return;
    }
    m_pProductMenu->UncheckAll();
    m_pProductMenu->MarkByName(strName);
    UpdateProductMarks();
}

std::wstring CMainFrame::GetSelectedProduct() const {
    return m_pProductMenu == nullptr ? std::wstring() : m_pProductMenu->GetSelectedName();
}

bool CMainFrame::GetProductConfigPath(std::wstring& strOut) const {
    std::wstring strDir;
    GetProductConfigDir(strDir);
    strOut = strDir + L"/" + GetSelectedProduct() + L".product.config";
    return true;
}

void CMainFrame::OnProductSelect(int nId) {
    if (m_pProductMenu == nullptr || nId < ID_PRODUCT_FIRST || nId > ID_PRODUCT_LAST) {
        return;
    }
    const int nIndex = m_pProductMenu->arrItems.FindIndex(std::to_wstring(nId));
    // Written into ov.cfg the name would corrupt it: the current product stays.
    const std::wstring strRefusal =
        nIndex < 0 ? std::wstring() : CheckProjectNameHoldable(m_pProductMenu->arrItems[nIndex].strName);
    if (!strRefusal.empty()) {
        UpdateProductMarks();
        CLog::Write(strRefusal, 2);
        m_prompt.Ask(strRefusal, PromptButtons::Ok, PromptIcon::Warning, PromptAnswer::Ok);
        return;
    }
    m_pProductMenu->UncheckAll();
    if (nIndex >= 0) {
        m_pProductMenu->arrItems[nIndex].bChecked = true;
    }
    UpdateProductMarks();
    if (m_pView != nullptr) {
        m_pView->LoadProductConfig();
    }
    LoadCustomBuildFlags();
    ApplyCustomBuildToModules();
    SetMainTitle(GetSelectedProduct(), this);
}
