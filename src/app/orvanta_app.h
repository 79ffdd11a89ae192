#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_options.h"
#include "platform/instance_lock.h"
#include "platform/signals.h"

class CMainFrame;
class COrvantaView;
class QApplication;

// Exit codes of the process.
constexpr int kExitSuccess = 0;
constexpr int kExitBuildFailed = 1;  // build failed, refused or stopped
constexpr int kExitStartupFailed = 2;

// The application object: options, the single-instance guard, start-up and the end of the run.
// The option members (AppOptions) are read directly by the frame and the view.
class COrvantaApp : public AppOptions {
  public:
    COrvantaApp();
    ~COrvantaApp();

    // The whole run: start-up, the event loop, the end. Returns the process's exit code.
    int Run(int argc, char** argv);
    // Something called exit() while the run was under way: the orderly end, then the process ends
    // with the code the run decided. An end that does not come within seconds is cut short: the
    // tools' groups are ended and the code is kExitBuildFailed. Returns only when the run had already
    // ended.
    void OnExitCalled();

    // Start-up once the QApplication exists; false ends the run with kExitStartupFailed.
    bool InitInstance();
    int ExitInstance();

    void OnAboutCommand();

    // Ends the event loop with the code (queued, so it also works before the loop runs).
    void PostQuit(int nExitCode);

    // A window nobody can see: "-bg" without "-showui".
    bool IsHiddenRun() const { return m_bBackground && m_bHideUI; }
    // Whether a message box can be answered by someone (a display, a shown window).
    bool CanShowMessageBox() const;

    // Outcome of the last build, for the exit code of a background run.
    enum class BuildOutcome { None, Succeeded, Failed, Stopped };
    void SetLastBuildOutcome(BuildOutcome eOutcome) { m_eLastOutcome = eOutcome; }
    BuildOutcome GetLastBuildOutcome() const { return m_eLastOutcome; }

    CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }

    bool IsQuitPosted() const { return m_bQuitPosted; }
    int GetExitCode() const { return m_nExitCode; }
    // Tests start every case from the options and outcome of a fresh run.
    void ResetForTest() {
        static_cast<AppOptions&>(*this) = AppOptions();
        m_eLastOutcome = BuildOutcome::None;
        m_nExitCode = kExitSuccess;
        m_bQuitPosted = false;
    }

    unsigned m_nLookId = 0;
    bool m_bUseHighColorIcon = true;

  private:
    int RunInstance(int argc, char** argv);
    [[noreturn]] void EndRunFromExit();
    // False with m_strInstanceRefusal set: another copy runs, no SDK around, or no lock to be had.
    bool AcquireInstance();
    bool TakeInstanceLock(platform::InstanceLock& lock, const std::string& strPath);
    // Shows m_strInstanceRefusal.
    void ShowAlreadyRunning(int argc, char** argv);
    // The toolkit's platform; false (reported) when a window must be shown and no display answers.
    bool SelectPlatform() const;
    // "-bg -product:NAME" before anything is loaded or written: kExitSuccess, or the run's exit code.
    int CheckStartupProduct() const;
    bool SetStartupCustomBuildItem();
    // The items "-cbs:" can name, for a refused one.
    std::wstring CustomBuildItemsLine() const;
    void OnCloseSignal();
    void DestroyMainFrame();

    // Opened first thing: a close signal during start-up waits here until start-up can stop.
    platform::CloseSignalPipe m_closeSignals;
    std::atomic<bool> m_bRunActive{false};
    std::thread::id m_uiThread;
    platform::InstanceLock m_instanceLock;
    platform::InstanceLock m_sdkLock;
    std::wstring m_strInstanceRefusal;
    int m_nStartupFailCode = kExitStartupFailed;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    BuildOutcome m_eLastOutcome = BuildOutcome::None;
    int m_nExitCode = kExitSuccess;
    bool m_bQuitPosted = false;
    // Start-up is over and the frame handles close signals; before, they are only remembered.
    bool m_bStarted = false;
    bool m_bCloseSignalled = false;
};

extern COrvantaApp g_App;

// One line on standard error, where a parent process or a script sees it.
bool WriteToParentConsole(const std::wstring& strText);
