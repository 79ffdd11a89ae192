#pragma once
// Opens local files and folders with the desktop's program, for every Open and Goto of the window.
#include <QObject>
#include <functional>
#include <list>
#include <memory>
#include <string>

class QSocketNotifier;
namespace platform {
class ChildExitWatch;
class ProgramProcess;
}  // namespace platform

// Runs "xdg-open" with the path as its one argument and watches it from the event loop, so the
// window never waits for it. The program is a child subreaper: every orphan it adopts (what the
// opener leaves running, a build's leftover tools) is collected here as soon as it ends rather than
// left defunct.
class CDesktopOpener : public QObject {
    Q_OBJECT
  public:
    explicit CDesktopOpener(QObject* pParent = nullptr);
    ~CDesktopOpener() override;

    // fnFailed runs on the UI thread when the opener cannot be started or ends with another code
    // than 0: the file is missing or no program is associated with it.
    void Open(const std::wstring& strPath, std::function<void()> fnFailed = {});
    // Openers started and not yet ended.
    int RunningCount() const { return static_cast<int>(m_listRunning.size()); }

  signals:
    void OpenerEnded(bool bOpened);

  private:
    struct Running;
    void OnOpenerEnded(Running* pRunning);
    void OnChildExit();

    std::list<std::unique_ptr<Running>> m_listRunning;
    std::unique_ptr<platform::ChildExitWatch> m_pChildExits;
    QSocketNotifier* m_pChildExitNotifier = nullptr;
};
