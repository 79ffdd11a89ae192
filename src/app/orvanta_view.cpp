/*
 * Builds the main form of Build, Stop, three product-type boxes and an elapsed-time field, and on
 * the first OnInitialUpdate adds the compile grid and the BuildManager, then loads the selected
 * product into them. A Build click resets the modules in the shared build state and queues
 * OnStartBuild through the event loop, guarded by m_bStartPending; OnStartBuild checks the
 * parameters and hands the build to the engine. Engine notices go through the frame's bridge, and
 * their Handle methods switch the form between its start, building and idle states. m_bClosing and
 * m_bDestroyed keep a closing window from starting builds or tearing down twice.
 */
#include "app/orvanta_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include "app/cmd_ctl_rp.h"
#include "app/custom_build_controller.h"
#include "app/edit_timer.h"
#include "app/grid_compile_item.h"
#include "app/main_frame.h"
#include "app/orvanta_app.h"
#include "app/product_loader.h"
#include "app/ui_call_bridge.h"
#include "core/build_keys.h"
#include "core/build_state.h"
#include "core/env_config.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/string_utils.h"
#include "engine/build_manager.h"
#include "engine/kill_build_processes.h"

namespace {

// The form's dialog units in pixels.
constexpr int kDluX = 2;
constexpr int kDluY = 2;

// Scales a rectangle from dialog units to pixels: for example (14, 10, 45, 15) becomes x 28, y 20,
// width 90, height 30.
QRect DluRect(int nX, int nY, int nWidth, int nHeight) {
    return QRect(nX * kDluX, nY * kDluY, nWidth * kDluX, nHeight * kDluY);
}

const QColor kFormBackColor(213, 229, 255);

// A function-local static, created on first use and empty until a test sets it; while empty,
// OnInitialUpdate passes a null runner to BuildManager.
COrvantaView::RunnerFactory& RunnerFactoryForTest() {
    static COrvantaView::RunnerFactory s_fnFactory;
    return s_fnFactory;
}

}  // namespace

// Only the fixed controls exist after construction; the grid and the engine wait for
// OnInitialUpdate, so m_pGrid and m_pBuildManager stay null until then, which the null checks
// below allow for.
COrvantaView::COrvantaView(CMainFrame* pFrame, QWidget* pParent) : CZuFormView(pParent), m_pFrame(pFrame) {
    setObjectName(QStringLiteral("101"));
    CreateControls();
}

// The same teardown as an explicit OnDestroy call; m_bDestroyed turns a second call into a no-op.
COrvantaView::~COrvantaView() {
    OnDestroy();
}

void COrvantaView::SetRunnerFactoryForTest(RunnerFactory fnFactory) {
    RunnerFactoryForTest() = std::move(fnFactory);
}

void COrvantaView::CreateControls() {
    // The border is never shown; only its size, 1036 by 636 pixels, is used, and GetLayoutRect
    // reports it.
    m_pBorder = new QGroupBox(QStringLiteral("Border"), m_pForm);
    m_pBorder->setObjectName(QString::number(IDC_BORDER));
    m_pBorder->setGeometry(DluRect(0, 0, 518, 318));
    m_pBorder->hide();

    m_btnBuild = new QPushButton(QStringLiteral("Build"), m_pForm);
    m_btnBuild->setObjectName(QString::number(IDC_BUILD));
    m_btnBuild->setGeometry(DluRect(14, 10, 45, 15));
    m_btnStop = new QPushButton(QStringLiteral("Stop"), m_pForm);
    m_btnStop->setObjectName(QString::number(IDC_STOP));
    m_btnStop->setGeometry(DluRect(83, 10, 45, 15));

    // The three arrays run in parallel: index i pairs a control id, a global type name shown as
    // the box text and the member that receives the box, so this order fixes what GetTypeBox(0..2)
    // returns. Boxes sit 39 units apart from x 162, at 324, 402 and 480 pixels.
    const int arrIds[] = {IDC_TYPE_CCO, IDC_TYPE_STA, IDC_TYPE_NDM};
    const std::wstring* arrTexts[] = {&g_strCCO, &g_strSTA, &g_strNDM};
    QCheckBox** arrBoxes[] = {&m_btnCCO, &m_btnSTA, &m_btnNDM};
    for (int i = 0; i < 3; ++i) {
        auto* pBox = new QCheckBox(QString::fromStdWString(*arrTexts[i]), m_pForm);
        pBox->setObjectName(QString::number(arrIds[i]));
        pBox->setGeometry(DluRect(162 + 39 * i, 12, 36, 12));
        // All three boxes share one handler, which rereads every box rather than only the one
        // clicked.
        connect(pBox, &QCheckBox::clicked, this, [this] { OnProductTypeClicked(); });
        *arrBoxes[i] = pBox;
    }

    m_editElapsed = new CEditTimer(m_pForm);
    m_editElapsed->setObjectName(QString::number(IDC_ELAPSED_TIME));
    m_editElapsed->setGeometry(DluRect(428, 11, 90, 14));

    connect(m_btnBuild, &QPushButton::clicked, this, [this] { OnBuild(); });
    connect(m_btnStop, &QPushButton::clicked, this, [this] { OnStop(); });

    QPalette palette = m_pForm->palette();
    palette.setColor(QPalette::Window, kFormBackColor);
    m_pForm->setPalette(palette);
    m_pForm->setAutoFillBackground(true);
}

// Indexes outside 0..2 give null; every loop in this file passes only 0, 1 and 2.
QCheckBox* COrvantaView::GetTypeBox(int nIndex) const {
    switch (nIndex) {
        case 0:
            return m_btnCCO;
        case 1:
            return m_btnSTA;
        case 2:
            return m_btnNDM;
        default:
            return nullptr;
    }
}

// The origin is always 0,0: the border's size is used, not its position.
QRect COrvantaView::GetLayoutRect() const {
    return QRect(QPoint(0, 0), m_pBorder->geometry().size());
}

void COrvantaView::OnInitialUpdate() {
    CZuFormView::OnInitialUpdate();
    if (m_bInitialized) {
        return;
    }
    m_bInitialized = true;
    m_pGrid = new CGridCompileItem(m_pForm);
    m_pGrid->setObjectName(QString::number(IDC_GRID));
    QFont font = m_pGrid->font();
    font.setPixelSize(16);
    m_pGrid->setFont(font);
    // The grid posts its start already; it arrives here from the event loop.
    connect(m_pGrid, &CGridCompileItem::StartBuildRequested, this,
            [this](int nCleanAll) { OnStartBuild(nCleanAll != 0); });
    // The grid asks the frame each time it needs the setting instead of holding a copy.
    m_pGrid->SetUpgradeImagesQuery([this] { return m_pFrame->IsUpgradeImagesEnabled(); });
    m_pGrid->SetPrompt(&m_pFrame->Prompt());
    m_pGrid->SetOpener(m_pFrame->GetDesktopOpener());
    m_pGrid->show();
    // The grid gives up height to the Log pane and scrolls itself; it keeps its header, a few rows and
    // its scroll bars in sight.
    m_pForm->setMinimumHeight(kGridTopOffset + GridMinimumHeight() + 2 * m_nMargin);
    m_pFrame->FitToView();
    LayoutGrid();
    // No build runs yet, so only Build is usable.
    m_btnStop->setEnabled(false);
    auto& fnFactory = RunnerFactoryForTest();
    m_pBuildManager =
        std::make_unique<BuildManager>(*this, m_pFrame->Prompt(), fnFactory ? fnFactory() : nullptr);
    // Runs after the grid exists, so LoadProductConfig can fill its rows.
    InitProductAndConfig();
    // The elapsed field is display only: no mouse, no context menu, no editing.
    m_editElapsed->EnableMouse(false);
    m_editElapsed->EnableContextMenu(false);
    m_editElapsed->SetReadOnlyMode(true);
    m_editElapsed->SetBackColor(MakeColorRef(240, 240, 240));
    m_pFrame->ShowLogPane(true);
}

// A background run with a product named on the app limits the frame to that product; any other run
// builds the full product list. The product config loads first, so the custom build flags are
// applied to the modules LoadProduct has just registered.
void COrvantaView::InitProductAndConfig() {
    if (g_App.m_bBackground && !g_App.m_strProduct.empty()) {
        m_pFrame->SetSingleProduct(g_App.m_strProduct);
    } else {
        m_pFrame->InitProductList();
    }
    LoadProductConfig();
    LoadEnvConfig();
    m_pFrame->LoadCustomBuildFlags();
    m_pFrame->ApplyCustomBuildToModules();
}

// Clears the refusal flag first, so an earlier product's refusal no longer blocks
// SaveProductTypes. A load that fails with no reason (an empty or unsafe name) leaves the boxes,
// grid and menu as they were; one with a reason refuses the product.
void COrvantaView::LoadProductConfig() {
    ProductLoadResult result;
    m_bProductRefused = false;
    if (!LoadProduct(m_pFrame->GetSelectedProduct(), result)) {
        if (!result.strRefusal.empty()) {
            RefuseProduct(result.strRefusal);
        }
        return;
    }
    SetMainTitle(result.strProduct, m_pFrame);
    for (int i = 0; i < 3; ++i) {
        // Box i follows arrTypeTicked[i], in the same CCO, STA, NDM order that GetTypeBox uses.
        GetTypeBox(i)->setChecked(result.arrTypeTicked[i]);
    }
    // Null when called before OnInitialUpdate, in which case the rows wait for the next load.
    if (m_pGrid != nullptr) {
        m_pGrid->FillRows(result.arrGridRows);
    }
    m_pFrame->RebuildCustomBuildMenu(result.customBuild);
}

// Empties the form so nothing of the refused product can be built or saved: boxes unticked, grid
// emptied, custom-build items cleared, and the flag set so SaveProductTypes writes nothing.
void COrvantaView::RefuseProduct(const std::wstring& strWhy) {
    m_bProductRefused = true;
    for (int i = 0; i < 3; ++i) {
        GetTypeBox(i)->setChecked(false);
    }
    if (m_pGrid != nullptr) {
        m_pGrid->FillRows(CModuleRows());
    }
    m_pFrame->GetCustomBuild()->ClearForRefusedProduct();
    CLog::Write(strWhy, 2);
    // A background run only logs and writes to the parent console; an interactive run also shows a
    // warning box.
    if (g_App.m_bBackground) {
        // Start-up ends on it; a message box would only hold the script up.
        WriteToParentConsole(strWhy);
        return;
    }
    m_pFrame->Prompt().Ask(strWhy, PromptButtons::Ok, PromptIcon::Warning, PromptAnswer::Ok);
}

// Appends without clearing, so callers pass an empty vector; the order is always CCO, STA, NDM,
// however the boxes were ticked.
void COrvantaView::GetCheckedProductTypes(std::vector<std::wstring>& vecTypes) const {
    if (m_btnCCO->isChecked()) {
        vecTypes.push_back(g_strCCO);
    }
    if (m_btnSTA->isChecked()) {
        vecTypes.push_back(g_strSTA);
    }
    if (m_btnNDM->isChecked()) {
        vecTypes.push_back(g_strNDM);
    }
}

// A refused product is skipped, so its config file is never rewritten from an emptied form.
void COrvantaView::SaveProductTypes() {
    if (m_bProductRefused) {
        return;
    }
    std::wstring strDir;
    GetProductConfigDir(strDir);
    const std::wstring strPath = strDir + L"/" + m_pFrame->GetSelectedProduct() + L".product.config";
    std::wstring strReason;
    // The file is not created when missing; the user is warned instead, with "File not found" when
    // IsFileExist gives no reason and "Cannot open" with the reason when it gives one.
    if (!IsFileExist(strPath, &strReason)) {
        const std::wstring strText =
            strReason.empty() ? L"File not found:" + strPath : L"Cannot open " + strPath + L": " + strReason;
        m_pFrame->Prompt().Ask(strText, PromptButtons::Ok, PromptIcon::Warning, PromptAnswer::Ok);
        return;
    }
    const std::wstring strTypes = JoinBuildProductTypes();
    std::wstring strWhy;
    // A failed write is only logged at level 2; the boxes keep their ticks.
    if (!WriteProductTypes(strPath, strTypes, &strWhy)) {
        CLog::Write(WithReason(L"Fail to write OV_BUILD_TARGET_PRODUCT_TYPE = " + strTypes + L" into " +
                                   strPath + L"!",
                               strWhy),
                    2);
    }
}

// Refuses a build with no modules or no ticked types, logging at level 0, and refuses any fault in
// the fixed or custom-build keys, logging at level 2.
bool COrvantaView::CanStartBuild() {
    if (GetCompileModuleCount() == 0) {
        CLog::Write(L"Build Module Cnt is 0!", 0);
        return false;
    }
    if (g_BuildState.vecProductTypes.empty()) {
        CLog::Write(L"Build Product Type List is 0!", 0);
        return false;
    }
    // The makefiles take every one of these keys from ov.cfg: without its line, or where a write of
    // one failed, the firmware would not be the one the window shows.
    std::vector<BuildKey> vecKeys = KeysWrittenAtBuildStart();
    // The custom-build items add their own keys to the ones always written at build start.
    const std::vector<BuildKey> vecItemKeys = m_pFrame->GetCustomBuild()->GetBuildKeys();
    vecKeys.insert(vecKeys.end(), vecItemKeys.begin(), vecItemKeys.end());
    std::wstring strFault;
    // True means a fault was found, and strFault holds the text that is logged.
    if (FindBuildKeyFault(vecKeys, strFault)) {
        CLog::Write(strFault, 2);
        return false;
    }
    return true;
}

// Header, three rows, a horizontal scroll bar and the frame on top and bottom: a 30-pixel header,
// 30-pixel rows, a 17-pixel bar and a 1-pixel frame give 30 + 90 + 17 + 2 = 139 pixels.
int COrvantaView::GridMinimumHeight() const {
    const int nBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pGrid);
    return m_pGrid->horizontalHeader()->sizeHint().height() +
           kGridMinimumRows * m_pGrid->verticalHeader()->defaultSectionSize() + nBar +
           2 * m_pGrid->frameWidth();
}

// Runs on init, resize and scroll, so the grid always fills the work area below the buttons.
void COrvantaView::LayoutGrid() {
    if (m_pGrid == nullptr) {
        return;
    }
    // The grid is a child of the scrolled form, so the work area is taken in form coordinates.
    QRect rc = GetWorkArea().translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // With the view scrolled down 40 pixels, a work area with top 0 becomes top 40 in form
    // coordinates and the grid starts at 107.
    rc.setTop(rc.top() + kGridTopOffset);
    m_pGrid->setGeometry(rc);
}

void COrvantaView::resizeEvent(QResizeEvent* pEvent) {
    // The base handles the resize first, so the work area is already the new one when the grid is
    // placed.
    CZuFormView::resizeEvent(pEvent);
    LayoutGrid();
}

void COrvantaView::scrollContentsBy(int nDx, int nDy) {
    // The scroll bars already hold their new values here, so LayoutGrid places the grid in the
    // scrolled form.
    CZuFormView::scrollContentsBy(nDx, nDy);
    LayoutGrid();
}

// The state between a queued start and the engine's started notice: even Stop is disabled until
// HandleBuildStarted enables it.
void COrvantaView::SetStartUI() {
    m_btnBuild->setEnabled(false);
    m_btnStop->setEnabled(false);
    if (m_pGrid != nullptr) {
        m_pGrid->SetReadOnly(true);
    }
    for (int i = 0; i < 3; ++i) {
        GetTypeBox(i)->setEnabled(false);
    }
    m_pFrame->SetMenuBarEnabled(false);
}

// While building, only Stop stays usable; the grid is read-only and the menu bar is off.
void COrvantaView::SetBuildingUI() {
    m_btnBuild->setEnabled(false);
    for (int i = 0; i < 3; ++i) {
        GetTypeBox(i)->setEnabled(false);
    }
    m_pFrame->SetMenuBarEnabled(false);
    if (m_pGrid != nullptr) {
        m_pGrid->SetReadOnly(true);
    }
    m_btnStop->setEnabled(true);
}

// The reverse of SetBuildingUI; focus is restored last because disabling Stop may move it.
void COrvantaView::SetIdleUI() {
    m_btnBuild->setEnabled(true);
    for (int i = 0; i < 3; ++i) {
        GetTypeBox(i)->setEnabled(true);
    }
    m_pFrame->SetMenuBarEnabled(true);
    if (m_pGrid != nullptr) {
        m_pGrid->SetReadOnly(false);
    }
    m_btnStop->setEnabled(false);
    RestoreBuildFocus();
}

// Disabling the focused Build or Stop hands focus on along the row: to a type box, where a Space
// meant for Build ticks it and rewrites the product configuration, or to the elapsed-time field.
// Focus the user put in the grid or the Log pane stays there.
void COrvantaView::RestoreBuildFocus() {
    const QWidget* pFocus = m_pFrame->focusWidget();
    // Focus on no widget, or on a form control other than the grid, goes back to Build; the grid
    // and anything outside the form keep it.
    if (pFocus == nullptr || (pFocus->parentWidget() == m_pForm && pFocus != m_pGrid)) {
        m_btnBuild->setFocus(Qt::OtherFocusReason);
    }
}

void COrvantaView::OnBuild() {
    // Ignored while closing, with a start queued or a build running, so repeated clicks start at
    // most one build.
    if (m_bClosing || m_bStartPending || IsBuildRunning()) {
        return;
    }
    // Every module is selected and set waiting, then the grid's disabled rows are deselected and
    // marked not built, so the disabled set wins: 5 modules with rows 1 and 3 disabled leave 0, 2
    // and 4 selected and waiting.
    UltraCArray_T<int> arrDisabled;
    if (m_pGrid != nullptr) {
        m_pGrid->GetDisabledRowIds(arrDisabled);
    }
    UltraCArray_T<int> arrAll;
    const int nCount = GetCompileModuleCount();
    for (int i = 0; i < nCount; ++i) {
        arrAll.Add(i);
    }
    SetCompileModulesSelected(true, arrAll);
    SetCompileModulesSelected(false, arrDisabled);
    SetCompileModulesStatus(BUILD_RESULT_WAIT, arrAll);
    SetCompileModulesStatus(BUILD_RESULT_NOT_BUILD, arrDisabled);
    ClearAllModuleResults();
    ClearAllModuleLogs();
    // Link is always on and upgrade images follow the frame's setting.
    g_BuildState.stOption.bLink = true;
    g_BuildState.stOption.bMakeUpg = m_pFrame->IsUpgradeImagesEnabled();
    bool bChecked = false;
    // A missing custom-build item leaves its SDK option at its previous value.
    if (m_pFrame->FindCustomBuildItemChecked(L"MAKE_SDK", bChecked)) {
        g_BuildState.stOption.bMakeSdk = bChecked;
    }
    if (m_pFrame->FindCustomBuildItemChecked(L"COMPILE_SDK", bChecked)) {
        g_BuildState.stOption.bCompileSdk = bChecked;
    }
    RefreshGrid();
    // A clean-all build; the return value is not needed, since m_bStartPending was checked on
    // entry.
    PostStartBuild(true);
}

bool COrvantaView::PostStartBuild(bool bCleanAll) {
    if (m_bStartPending) {
        return false;
    }
    m_bStartPending = true;
    // The flag is cleared inside the queued call before OnStartBuild runs, so the next start can
    // be queued while this one is starting.
    QMetaObject::invokeMethod(
        this,
        [this, bCleanAll] {
            m_bStartPending = false;
            OnStartBuild(bCleanAll);
        },
        Qt::QueuedConnection);
    return true;
}

// Reached from the queued call and from the grid's start signal, so it checks closing and running
// again.
void COrvantaView::OnStartBuild(bool bCleanAll) {
    // A start queued before the window agreed to close must not run tools on a closing window.
    if (m_bClosing || IsBuildRunning()) {
        return;
    }
    std::vector<std::wstring> vecTypes;
    // Types are read from the boxes when the start runs, not when Build was clicked.
    GetCheckedProductTypes(vecTypes);
    g_BuildState.vecProductTypes = vecTypes;
    // A refused start counts as a failed build, and a hidden auto-exit run quits with the failure
    // code.
    if (!CanStartBuild()) {
        CLog::Write(L"INVALID PARAMETERS!", 0);
        g_App.SetLastBuildOutcome(COrvantaApp::BuildOutcome::Failed);
        EndUnattendedRun(kExitBuildFailed);
        return;
    }
    // The start state covers the time until the engine's started notice switches to the building
    // state.
    SetStartUI();
    m_editElapsed->Start();
    // The console may be null, in which case the old text stays.
    if (CCmdCtl_Rp* pConsole = m_pFrame->GetConsole()) {
        pConsole->ClearText();
    }
    if (m_pBuildManager != nullptr) {
        m_pBuildManager->StartBuild(bCleanAll);
    }
}

void COrvantaView::OnStop() {
    if (m_pBuildManager != nullptr) {
        // The engine marks the stop before it kills leftover tools, so their end reads as stopped;
        // with no build it only kills the leftovers.
        m_pBuildManager->StopBuild();
        return;
    }
    // No engine exists before OnInitialUpdate; any leftover build processes are still killed.
    KillBuildProcesses();
}

bool COrvantaView::StopForClose() {
    // Set first, so a start queued earlier and run later returns at once.
    m_bClosing = true;
    // True only when a running build was stopped; otherwise leftover processes are killed and the
    // result is false.
    if (m_pBuildManager != nullptr && m_pBuildManager->IsBuilding()) {
        m_pBuildManager->StopBuild();
        return true;
    }
    KillBuildProcesses();
    return false;
}

// Each click rereads all boxes into the shared build state and writes them to the product file at
// once.
void COrvantaView::OnProductTypeClicked() {
    std::vector<std::wstring> vecTypes;
    GetCheckedProductTypes(vecTypes);
    g_BuildState.vecProductTypes = vecTypes;
    SaveProductTypes();
}

void COrvantaView::OnDestroy() {
    if (m_bDestroyed) {
        return;
    }
    m_bDestroyed = true;
    // Before OnInitialUpdate no product was loaded, so there are no types to save.
    if (m_bInitialized) {
        SaveProductTypes();
    }
    // Its destructor stops a running build and joins every reader thread, pumping our pending calls.
    m_pBuildManager.reset();
}

// False before OnInitialUpdate, when there is no engine.
bool COrvantaView::IsBuildRunning() const {
    return m_pBuildManager != nullptr && m_pBuildManager->IsBuilding();
}

void COrvantaView::RefreshGrid() {
    if (m_pGrid != nullptr) {
        m_pGrid->RefreshStatus();
    }
}

// Every engine notice below goes through the frame's bridge, whose queued calls
// ProcessPendingCalls pumps.
void COrvantaView::RunOnUiThread(const std::function<void()>& fn) {
    m_pFrame->GetBridge()->Call(fn);
}

void COrvantaView::OnBuildStarted() {
    RunOnUiThread([this] { HandleBuildStarted(); });
}

void COrvantaView::OnModuleChanged() {
    RunOnUiThread([this] { HandleModuleChanged(); });
}

void COrvantaView::OnBuildStopped() {
    RunOnUiThread([this] { HandleBuildStopped(); });
}

void COrvantaView::OnBuildFinished(bool bSucceeded) {
    // bSucceeded is captured by value, so the call can run after this method has returned.
    RunOnUiThread([this, bSucceeded] { HandleBuildFinished(bSucceeded); });
}

void COrvantaView::ProcessPendingCalls() {
    // Releases the frame's output waiters before running the bridge's queued calls.
    m_pFrame->ReleaseOutputWaiters();
    m_pFrame->GetBridge()->Pump();
}

void COrvantaView::HandleBuildStarted() {
    SetBuildingUI();
}

void COrvantaView::HandleModuleChanged() {
    RefreshGrid();
}

void COrvantaView::StopElapsed() {
    // The field is updated once more before it stops, so it shows the final time.
    m_editElapsed->UpdateElapsed();
    m_editElapsed->Stop();
}

void COrvantaView::HandleBuildStopped() {
    StopElapsed();
    SetIdleUI();
    // A stop is recorded as its own outcome, but an unattended run exits with the failure code.
    g_App.SetLastBuildOutcome(COrvantaApp::BuildOutcome::Stopped);
    EndUnattendedRun(kExitBuildFailed);
}

void COrvantaView::HandleBuildFinished(bool bSucceeded) {
    StopElapsed();
    g_App.SetLastBuildOutcome(bSucceeded ? COrvantaApp::BuildOutcome::Succeeded
                                         : COrvantaApp::BuildOutcome::Failed);
    // A background auto-exit run quits with the build's code and skips the idle state; any other
    // run returns to idle and brings the frame forward and alerts the user.
    if (g_App.m_bBackground && g_App.m_bAutoExit) {
        g_App.PostQuit(bSucceeded ? kExitSuccess : kExitBuildFailed);
        return;
    }
    SetIdleUI();
    m_pFrame->raise();
    m_pFrame->activateWindow();
    QApplication::alert(m_pFrame);
}

void COrvantaView::EndUnattendedRun(int nExitCode) {
    // A hidden "-autoexit" run has nobody to press Build again: it ends instead of waiting forever.
    if (g_App.IsHiddenRun() && g_App.m_bAutoExit) {
        g_App.PostQuit(nExitCode);
    }
}
