#include "app/orvanta_app.h"

#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "app/about_dlg.h"
#include "app/app_signals.h"
#include "app/custom_build_controller.h"
#include "app/main_frame.h"
#include "app/orvanta_view.h"
#include "app/product_loader.h"
#include "app/product_menu.h"
#include "app/qt_message_filter.h"
#include "core/cfg_file.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/settings_snapshot.h"
#include "core/settings_text.h"
#include "platform/display_probe.h"
#include "platform/exe_path.h"
#include "platform/group_end.h"
#include "platform/process.h"
#include "platform/process_exit.h"
#include "platform/text_codec.h"

COrvantaApp g_App;

namespace {

const char* const kRegistryKey = "应用程序向导生成的本地应用程序";

bool IsHeadlessPlatformName(const QByteArray& name) {
    return name == "offscreen" || name == "minimal";
}

// Whether the toolkit can open a window where it will look for one. It aborts the process when its
// display cannot be reached, so this is asked before the toolkit starts.
bool HasReachableDisplay() {
    const QByteArray platformName = qgetenv("QT_QPA_PLATFORM");
    const bool bX11 = platform::CanConnectX11Display(qgetenv("DISPLAY").toStdString());
    const bool bWayland = platform::CanConnectWaylandDisplay(qgetenv("WAYLAND_DISPLAY").toStdString(),
                                                             qgetenv("XDG_RUNTIME_DIR").toStdString());
    if (platformName.startsWith("xcb")) {
        return bX11;
    }
    if (platformName.startsWith("wayland")) {
        return bWayland;
    }
    // Any other platform chosen on purpose (offscreen, vnc, ...) needs no display of ours to check.
    return !platformName.isEmpty() || bX11 || bWayland;
}

// The settings files a start may write: ov.cfg, and the configuration of the product it loads (the
// one named, else the one ov.cfg names).
std::vector<SettingsFileSnapshot> TakeStartSettings(std::wstring strProduct) {
    std::wstring strCfg;
    GetCfgPath(strCfg);
    std::vector<SettingsFileSnapshot> vecFiles{TakeSettingsSnapshot(strCfg)};
    if (strProduct.empty()) {
        GetCfgProjectName(strProduct);
    }
    if (!strProduct.empty() && IsSafePathName(strProduct)) {
        vecFiles.push_back(TakeSettingsSnapshot(GetProductConfigFilePath(strProduct)));
    }
    return vecFiles;
}

void PutBackStartSettings(const std::vector<SettingsFileSnapshot>& vecFiles) {
    for (const SettingsFileSnapshot& file : vecFiles) {
        std::wstring strReason;
        if (!RestoreSettingsSnapshot(file, &strReason)) {
            WriteToParentConsole(L"Fail to put back the old content of " + file.strPath + L": " + strReason +
                                 L"!");
        }
    }
}

std::wstring EnvSetting(const char* pszName) {
    const QByteArray value = qgetenv(pszName);
    const std::wstring strName = platform::DecodeLocale(pszName);
    return value.isEmpty() ? strName + L" not set"
                           : strName + L"=" + platform::DecodeLocale(value.constData());
}

// Where a shown window looks for its display: the chosen platform plugin's own variable.
std::wstring DisplaySetting() {
    const QByteArray platformName = qgetenv("QT_QPA_PLATFORM");
    if (platformName.startsWith("wayland")) {
        return EnvSetting("QT_QPA_PLATFORM") + L", " + EnvSetting("WAYLAND_DISPLAY");
    }
    if (platformName.startsWith("xcb")) {
        return EnvSetting("QT_QPA_PLATFORM") + L", " + EnvSetting("DISPLAY");
    }
    return EnvSetting("DISPLAY");
}

// What "-product:" can name.
std::wstring ProductsFoundLine() {
    std::wstring strNames;
    for (const std::wstring& strName : FindProductNames()) {
        strNames += (strNames.empty() ? L"" : L", ") + strName;
    }
    std::wstring strDir;
    GetProductConfigDir(strDir);
    return strNames.empty() ? L"No product configuration (NAME.product.config) in " + strDir + L"."
                            : L"Products found: " + strNames;
}

// The toolkit aborts when it cannot start its platform (an unknown QT_QPA_PLATFORM, a Wayland
// socket without the Wayland plugin); nothing has been loaded or written yet.
void OnPlatformFailed() {
    WriteToParentConsole(L"Cannot show the window: the window system could not be started (" +
                         EnvSetting("QT_QPA_PLATFORM") + L", " + EnvSetting("DISPLAY") + L", " +
                         EnvSetting("WAYLAND_DISPLAY") + L")!");
    platform::EndProcessNow(kExitStartupFailed);
}

void OnProcessExit() {
    g_App.OnExitCalled();
}

// How long an exit() waits for the orderly end: that end may wait for a thread that never ends, the
// very thread that called exit() among them (a reader it stops).
constexpr auto kOrderlyEndBound = std::chrono::seconds(5);

// The orderly end did not come in time: the tools go with their groups, as a stop would end them, and
// the run counts as cut short. No stream is flushed: the thread that holds one may be the stuck one
// (blocked writing to a standard output nobody reads).
[[noreturn]] void EndRunAfterBound() {
    std::this_thread::sleep_for(kOrderlyEndBound);
    platform::TerminateThenKill(platform::SignalDescendantGroups);
    platform::EndProcessUnflushed(kExitBuildFailed);
}

}  // namespace

bool WriteToParentConsole(const std::wstring& strText) {
    const std::string strLine = platform::EncodeUtf8(strText) + "\n";
    const bool bWritten = std::fwrite(strLine.data(), 1, strLine.size(), stderr) == strLine.size();
    std::fflush(stderr);
    return bWritten;
}

COrvantaApp::COrvantaApp() = default;

COrvantaApp::~COrvantaApp() = default;

bool COrvantaApp::CanShowMessageBox() const {
    if (IsHeadlessPlatformName(qgetenv("QT_QPA_PLATFORM"))) {
        return false;
    }
    return !IsHiddenRun() && HasReachableDisplay();
}

bool COrvantaApp::SelectPlatform() const {
    // An unattended build needs no display, and a stale DISPLAY (an old ssh session, a CI agent)
    // must not end it.
    if (IsHiddenRun()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    if (HasReachableDisplay()) {
        return true;
    }
    WriteToParentConsole(L"Cannot show the window: no display can be reached (" + DisplaySetting() + L")!");
    WriteToParentConsole(L"An unattended build needs none: add -bg.");
    return false;
}

bool COrvantaApp::AcquireInstance() {
    m_strInstanceRefusal = CheckSdkLayout();
    if (!m_strInstanceRefusal.empty()) {
        return false;
    }
    // Per executable file and per SDK: a copy of the program beside the first must not run a second
    // build in the same tree. The folder itself is locked, as the user may not create files there.
    std::wstring strTopDir;
    GetTopDir(strTopDir);
    if (!TakeInstanceLock(m_instanceLock, platform::GetExecutablePath()) ||
        !TakeInstanceLock(m_sdkLock, platform::ToFsPath(strTopDir))) {
        m_instanceLock.Release();
        return false;
    }
    return true;
}

bool COrvantaApp::TakeInstanceLock(platform::InstanceLock& lock, const std::string& strPath) {
    switch (lock.TryAcquire(strPath)) {
        case platform::LockState::Acquired:
            return true;
        case platform::LockState::HeldByOther:
            m_strInstanceRefusal = L"Orvanta has already been running!";
            return false;
        case platform::LockState::Failed:
            break;
    }
    m_strInstanceRefusal =
        L"Orvanta cannot make sure it runs only once: " + platform::DecodeLocale(lock.GetError()) + L"!";
    return false;
}

int COrvantaApp::CheckStartupProduct() const {
    if (!m_bBackground || m_strProduct.empty()) {
        return kExitSuccess;
    }
    if (!IsSafePathName(m_strProduct)) {
        WriteToParentConsole(L"Invalid product name: " + PrintableName(m_strProduct) + L"!");
        return kExitStartupFailed;
    }
    const std::wstring strPath = GetProductConfigFilePath(m_strProduct);
    std::wstring strReason;
    if (!IsFileExist(strPath, &strReason)) {
        // Written into "ov.cfg" it would break every later run that names no product.
        if (!strReason.empty()) {
            WriteToParentConsole(L"Cannot open " + strPath + L": " + strReason + L"!");
            return kExitStartupFailed;
        }
        WriteToParentConsole(L"Unknown product: " + m_strProduct + L"! File not found:" + strPath);
        WriteToParentConsole(ProductsFoundLine());
        return kExitStartupFailed;
    }
    const std::wstring strNotText = CheckSettingsFileText(strPath);
    if (!strNotText.empty()) {
        WriteToParentConsole(strNotText);
        return kExitStartupFailed;
    }
    // The build would run the project ov.cfg names, which cannot be this one.
    const std::wstring strUnwritable = CheckProjectNameHoldable(m_strProduct);
    if (!strUnwritable.empty()) {
        WriteToParentConsole(strUnwritable);
        return kExitStartupFailed;
    }
    const std::wstring strRefusal = CheckProductConfigNames(m_strProduct);
    if (!strRefusal.empty()) {
        WriteToParentConsole(strRefusal);
        return kExitBuildFailed;
    }
    return kExitSuccess;
}

void COrvantaApp::ShowAlreadyRunning(int argc, char** argv) {
    // Said where a script sees it too: the box below may never show (a window system that fails).
    WriteToParentConsole(m_strInstanceRefusal);
    if (!CanShowMessageBox()) {
        return;
    }
    InstallQtMessageFilter(OnPlatformFailed);
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Orvanta"),
                    QString::fromStdWString(m_strInstanceRefusal), QMessageBox::Ok);
    // A logout or a script's kill closes the box as Return would: nobody may be left to answer it.
    CloseSignalWatcher watcher(m_closeSignals, [&box](int) { box.done(QMessageBox::Ok); });
    box.exec();
}

int COrvantaApp::Run(int argc, char** argv) {
    // Before anything is read or written: from here on a close signal only writes a byte.
    m_closeSignals.Open();
    platform::IgnoreBrokenPipe();
    platform::IgnoreFileSizeLimit();
    m_uiThread = std::this_thread::get_id();
    m_bRunActive = true;
    platform::CallOnExit(OnProcessExit);
    const int nExitCode = RunInstance(argc, argv);
    m_bRunActive = false;
    return nExitCode;
}

void COrvantaApp::OnExitCalled() {
    if (!m_bRunActive) {
        return;  // the run ended by itself and joined everything: the usual destruction follows
    }
    if (std::this_thread::get_id() != m_uiThread) {
        if (qApp == nullptr) {
            platform::EndProcessNow(kExitStartupFailed);
        }
        // The end runs where the window and the engine's pump live; this thread waits for it.
        QMetaObject::invokeMethod(
            qApp, [this] { EndRunFromExit(); }, Qt::QueuedConnection);
        EndRunAfterBound();
    }
    try {
        std::thread(EndRunAfterBound).detach();
    } catch (const std::system_error&) {
        // No thread to bound it: the end runs unbounded, as it must run all the same.
    }
    EndRunFromExit();
}

void COrvantaApp::EndRunFromExit() {
    int nExitCode = kExitStartupFailed;
    if (m_pMainFrame != nullptr) {
        m_pMainFrame->EndWithoutEventLoop();
        nExitCode = m_nExitCode;
    }
    ExitInstance();
    platform::EndProcessNow(nExitCode);
}

int COrvantaApp::RunInstance(int argc, char** argv) {
    std::wstring strError;
    std::wstring strHint;
    AppOptions options;
    // Read before the toolkit takes its own options out of argv.
    const bool bParsed = ParseCommandLineArgs(DecodeProcessArgs(argc, argv), options, strError, &strHint);
    static_cast<AppOptions&>(*this) = options;
    if (!AcquireInstance()) {
        ShowAlreadyRunning(argc, argv);
        return kExitStartupFailed;
    }
    if (!bParsed) {
        WriteToParentConsole(strError);
        if (!strHint.empty()) {
            WriteToParentConsole(strHint);
        }
        ExitInstance();
        return kExitStartupFailed;
    }
    const int nProductCheck = CheckStartupProduct();
    if (nProductCheck != kExitSuccess) {
        ExitInstance();
        return nProductCheck;
    }
    if (!SelectPlatform()) {
        ExitInstance();
        return kExitStartupFailed;
    }
    InstallQtMessageFilter(OnPlatformFailed);
    int nExitCode = kExitStartupFailed;
    {
        QApplication app(argc, argv);
        // Start-up and the event loop alike, also while start-up shows a box before the window exists.
        CloseSignalWatcher watcher(m_closeSignals, [this](int) { OnCloseSignal(); });
        m_nStartupFailCode = kExitStartupFailed;
        if (InitInstance()) {
            // Again, now after the toolkit's own: the orderly end runs before any of them is destroyed.
            platform::CallOnExit(OnProcessExit);
            nExitCode = QApplication::exec();
            // Closing the last window ends the loop with 0 before a queued code arrives; the code
            // the run decided on is the one that counts.
            if (m_bQuitPosted) {
                nExitCode = m_nExitCode;
            }
        } else {
            nExitCode = m_nStartupFailCode;
        }
        DestroyMainFrame();
    }
    ExitInstance();
    return nExitCode;
}

bool COrvantaApp::InitInstance() {
    QCoreApplication::setOrganizationName(QString::fromUtf8(kRegistryKey));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
    m_pMainFrame = std::make_unique<CMainFrame>();
    if (m_pMainFrame->OnCreate() != 0) {
        return false;
    }
    CLog::SetOutputSink(m_pMainFrame.get());
    // A start refused on its "-cbs:" item leaves the settings files as they were, whatever loading the
    // product wrote on the way.
    const std::vector<SettingsFileSnapshot> vecStartSettings =
        m_bCustomBuild ? TakeStartSettings(m_bBackground ? m_strProduct : std::wstring())
                       : std::vector<SettingsFileSnapshot>();
    auto* pView = new COrvantaView(m_pMainFrame.get());
    m_pMainFrame->SetActiveView(pView);
    pView->OnInitialUpdate();
    if (m_bBackground && pView->IsProductRefused()) {
        // A configuration that is not text is a start-up error, as it is when named by "-product:".
        const bool bNotText =
            !CheckSettingsFileText(GetProductConfigFilePath(m_pMainFrame->GetSelectedProduct())).empty();
        m_nStartupFailCode = bNotText ? kExitStartupFailed : kExitBuildFailed;
        return false;
    }
    if (m_bCustomBuild && !SetStartupCustomBuildItem()) {
        // Its end saves settings too, so it ends before they are put back.
        DestroyMainFrame();
        PutBackStartSettings(vecStartSettings);
        return false;
    }
    if (m_bCloseSignalled || !m_closeSignals.TakeSignals().empty()) {
        // Asked to end during start-up: what was loaded and written is whole, and no build ran.
        m_pMainFrame->CloseFromSignal();
        m_nStartupFailCode = kExitBuildFailed;
        return false;
    }
    if (IsHiddenRun()) {
        m_pMainFrame->hide();
    } else {
        m_pMainFrame->show();
    }
    m_bStarted = true;
    if (m_bBackground) {
        m_pMainFrame->PostCommand(IDC_BUILD);
    }
    return true;
}

// A logout, a closed terminal, Ctrl+C or a script's kill: closing without the question. During
// start-up nobody may be left to answer a box it shows: the box closes, and start-up ends when done.
void COrvantaApp::OnCloseSignal() {
    if (m_bStarted) {
        if (m_pMainFrame != nullptr) {
            m_pMainFrame->CloseFromSignal();
        }
        return;
    }
    m_bCloseSignalled = true;
    if (m_pMainFrame != nullptr) {
        m_pMainFrame->Prompt().SetWindow(nullptr);
        m_pMainFrame->Prompt().SetInteractiveQuery({});
    }
    if (QWidget* pBox = QApplication::activeModalWidget()) {
        pBox->close();
    }
}

bool COrvantaApp::SetStartupCustomBuildItem() {
    const std::wstring strFail = L"Fail to set custom build item: " + m_strCustomBuildItem + L"!";
    if (!m_pMainFrame->CheckCustomBuildItemByName(m_strCustomBuildItem)) {
        WriteToParentConsole(strFail);
        WriteToParentConsole(CustomBuildItemsLine());
        return false;
    }
    // The choice must reach the files, or the build would run with the old one.
    const auto& vecFailures = m_pMainFrame->GetCustomBuild()->GetWriteFailures();
    if (vecFailures.empty()) {
        return true;
    }
    CLog::Write(strFail, 2);
    WriteToParentConsole(strFail);
    for (const auto& strFailure : vecFailures) {
        WriteToParentConsole(strFailure);
    }
    return false;
}

// What "-cbs:" can name: the items of the loaded product, as their menu shows them.
std::wstring COrvantaApp::CustomBuildItemsLine() const {
    std::wstring strItems;
    for (const auto& item : m_pMainFrame->GetCustomBuild()->GetCustomBuildInfo().vecItems) {
        if (!item.strText.empty() && item.strText != L"_SEPERATOR_") {
            strItems += (strItems.empty() ? L"" : L", ") + item.strText;
        }
    }
    const std::wstring strProduct = m_pMainFrame->GetSelectedProduct();
    return strItems.empty() ? L"The product " + strProduct + L" has no custom-build item."
                            : L"Custom-build items of " + strProduct + L": " + strItems;
}

void COrvantaApp::DestroyMainFrame() {
    if (m_pMainFrame == nullptr) {
        return;
    }
    if (COrvantaView* pView = m_pMainFrame->GetActiveView()) {
        pView->OnDestroy();
    }
    CLog::SetOutputSink(nullptr);
    m_pMainFrame.reset();
}

int COrvantaApp::ExitInstance() {
    m_sdkLock.Release();
    m_instanceLock.Release();
    return m_nExitCode;
}

void COrvantaApp::OnAboutCommand() {
    CAboutDlg dlg(m_pMainFrame.get());
    dlg.DoModal();
}

void COrvantaApp::PostQuit(int nExitCode) {
    // The first end decides the code: a later close of the same run must not overwrite it.
    if (m_bQuitPosted) {
        return;
    }
    m_bQuitPosted = true;
    m_nExitCode = nExitCode;
    QMetaObject::invokeMethod(
        qApp, [nExitCode] { QCoreApplication::exit(nExitCode); }, Qt::QueuedConnection);
}
