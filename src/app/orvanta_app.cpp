#include "app/orvanta_app.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "app/about_dlg.h"
#include "app/app_signals.h"
#include "app/main_frame.h"
#include "app/orvanta_view.h"
#include "app/product_menu.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/exe_path.h"
#include "platform/text_codec.h"

COrvantaApp g_App;

namespace {

const char* const kRegistryKey = "应用程序向导生成的本地应用程序";

bool IsHeadlessPlatformName(const QByteArray& name) {
    return name == "offscreen" || name == "minimal";
}

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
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
    return !IsHiddenRun() && HasDisplay();
}

void COrvantaApp::SelectPlatform() const {
    // An unattended build on a server has no display; it needs none.
    if (IsHiddenRun() && !HasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

bool COrvantaApp::AcquireInstance() {
    return m_instanceLock.TryAcquire(platform::GetExecutablePath());
}

void COrvantaApp::ShowAlreadyRunning(int argc, char** argv) {
    const std::wstring strText = L"Orvanta has already been running!";
    if (!CanShowMessageBox()) {
        WriteToParentConsole(strText);
        return;
    }
    QApplication app(argc, argv);
    QMessageBox::warning(nullptr, QStringLiteral("Orvanta"), QString::fromStdWString(strText));
}

int COrvantaApp::Run(int argc, char** argv) {
    platform::IgnoreBrokenPipe();
    std::wstring strError;
    AppOptions options;
    // Read before the toolkit takes its own options out of argv.
    const bool bParsed = ParseCommandLineArgs(DecodeProcessArgs(argc, argv), options, strError);
    static_cast<AppOptions&>(*this) = options;
    if (!AcquireInstance()) {
        ShowAlreadyRunning(argc, argv);
        return kExitStartupFailed;
    }
    if (!bParsed) {
        WriteToParentConsole(strError);
        ExitInstance();
        return kExitStartupFailed;
    }
    if (m_bBackground && !m_strProduct.empty() && !IsSafePathName(m_strProduct)) {
        WriteToParentConsole(L"Invalid product name: " + PrintableName(m_strProduct) + L"!");
        ExitInstance();
        return kExitStartupFailed;
    }
    SelectPlatform();
    int nExitCode = kExitStartupFailed;
    {
        QApplication app(argc, argv);
        if (InitInstance()) {
            nExitCode = QApplication::exec();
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
    auto* pView = new COrvantaView(m_pMainFrame.get());
    m_pMainFrame->SetActiveView(pView);
    pView->OnInitialUpdate();
    if (m_bCustomBuild && !m_pMainFrame->CheckCustomBuildItemByName(m_strCustomBuildItem)) {
        WriteToParentConsole(L"Fail to set custom build item: " + m_strCustomBuildItem + L"!");
        return false;
    }
    if (IsHiddenRun()) {
        m_pMainFrame->hide();
    } else {
        m_pMainFrame->show();
    }
    if (m_bBackground) {
        // Without a window to close, these signals are how a script ends the run.
        new CloseSignalWatcher([this](int) { m_pMainFrame->CloseFromSignal(); }, m_pMainFrame.get());
        m_pMainFrame->PostCommand(IDC_BUILD);
    }
    return true;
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
