/*
 * Starts the desktop opener as one child process per Open call and keeps each in m_listRunning
 * until its exit descriptor turns readable on the event loop. OnOpenerEnded collects the exit
 * code, runs the caller's failure callback for any code other than 0 and emits OpenerEnded. A
 * failed start takes the same failure path at once. Separately, the ChildExitWatch descriptor
 * wakes OnChildExit, which drains the watch and reaps orphans the program has adopted.
 */
#include "app/desktop_opener.h"

#include <QSocketNotifier>

#include "platform/child_exit_signal.h"
#include "platform/process.h"
#include "platform/program_process.h"
#include "platform/text_codec.h"

namespace {

// A relative path that starts with "-" would be read as an option.
std::string OpenerArgument(const std::wstring& strPath) {
    // Example: L"-x.txt" becomes "./-x.txt", while "/tmp/-x" starts with "/" and is left as is. An
    // empty path stays empty.
    std::string strArg = platform::ToFsPath(strPath);
    if (!strArg.empty() && strArg.front() == '-') {
        strArg.insert(0, "./");
    }
    return strArg;
}

}  // namespace

struct CDesktopOpener::Running {
    platform::ProgramProcess process;
    std::unique_ptr<QSocketNotifier> pNotifier;
    std::function<void()> fnFailed;
};

CDesktopOpener::CDesktopOpener(QObject* pParent)
    : QObject(pParent), m_pChildExits(std::make_unique<platform::ChildExitWatch>()) {
    // A negative descriptor means the watch is unavailable: no notifier is made, and adopted
    // orphans are not reaped by this object.
    if (m_pChildExits->Fd() >= 0) {
        m_pChildExitNotifier = new QSocketNotifier(m_pChildExits->Fd(), QSocketNotifier::Read, this);
        connect(m_pChildExitNotifier, &QSocketNotifier::activated, this, [this] { OnChildExit(); });
    }
}

CDesktopOpener::~CDesktopOpener() {
    // The watch goes before its descriptor is closed.
    delete m_pChildExitNotifier;
}

void CDesktopOpener::Open(const std::wstring& strPath, std::function<void()> fnFailed) {
    auto pRunning = std::make_unique<Running>();
    pRunning->fnFailed = std::move(fnFailed);
    // On a failed start no Running is kept, so RunningCount never counts it. The callback runs
    // before the signal.
    if (!pRunning->process.Start({"xdg-open", OpenerArgument(strPath)})) {
        if (pRunning->fnFailed) {
            pRunning->fnFailed();
        }
        emit OpenerEnded(false);
        return;
    }
    // The lambda captures this raw pointer. Moving the unique_ptr into the list afterwards does
    // not move the Running, so the pointer stays valid while the entry is listed.
    Running* pRaw = pRunning.get();
    pRunning->pNotifier =
        std::make_unique<QSocketNotifier>(pRunning->process.ExitFd(), QSocketNotifier::Read);
    connect(pRunning->pNotifier.get(), &QSocketNotifier::activated, this,
            [this, pRaw] { OnOpenerEnded(pRaw); });
    m_listRunning.push_back(std::move(pRunning));
}

void CDesktopOpener::OnOpenerEnded(Running* pRunning) {
    int nExitCode = -1;
    // A wakeup with no exit collected leaves the entry and its notifier in place for the next
    // activation.
    if (!pRunning->process.TryCollect(nExitCode)) {
        return;
    }
    // The callback is moved out first because remove_if below destroys the Running, and the
    // callback with it.
    std::function<void()> fnFailed = std::move(pRunning->fnFailed);
    // The notifier is the sender: it goes once the event loop has left it.
    pRunning->pNotifier->setEnabled(false);
    // The notifier is released from the unique_ptr so that erasing the entry does not delete it
    // while its activated signal is still being delivered; deleteLater frees it afterwards.
    pRunning->pNotifier.release()->deleteLater();
    // After this line pRunning dangles, so only the local copies are used below.
    m_listRunning.remove_if([pRunning](const std::unique_ptr<Running>& p) { return p.get() == pRunning; });
    const bool bOpened = nExitCode == 0;
    if (!bOpened && fnFailed) {
        fnFailed();
    }
    emit OpenerEnded(bOpened);
}

void CDesktopOpener::OnChildExit() {
    // Each wakeup first drains the watch, then reaps adopted orphans.
    m_pChildExits->Drain();
    platform::ReapAdoptedOrphans();
}
