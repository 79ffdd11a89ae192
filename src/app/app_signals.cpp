#include "app/app_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace {

int g_arrSignalPipe[2] = {-1, -1};

extern "C" void OnCloseSignal(int nSignal) {
    const int nSavedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(nSignal);
    [[maybe_unused]] const ssize_t nWritten = write(g_arrSignalPipe[1], &byte, 1);
    errno = nSavedErrno;
}

void SetHandler(int nSignal, void (*pfnHandler)(int)) {
    struct sigaction action {};
    action.sa_handler = pfnHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(nSignal, &action, nullptr);
}

}  // namespace

void IgnoreBrokenPipe() {
    SetHandler(SIGPIPE, SIG_IGN);
}

CloseSignalWatcher::CloseSignalWatcher(std::function<void(int)> fnOnSignal, QObject* pParent)
    : QObject(pParent), m_fnOnSignal(std::move(fnOnSignal)) {
    if (g_arrSignalPipe[0] < 0 && pipe2(g_arrSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_pNotifier = new QSocketNotifier(g_arrSignalPipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    SetHandler(SIGINT, OnCloseSignal);
    SetHandler(SIGTERM, OnCloseSignal);
}

CloseSignalWatcher::~CloseSignalWatcher() {
    if (m_pNotifier != nullptr) {
        SetHandler(SIGINT, SIG_DFL);
        SetHandler(SIGTERM, SIG_DFL);
    }
}

void CloseSignalWatcher::OnReadable() {
    unsigned char arrBytes[16];
    const ssize_t nRead = read(g_arrSignalPipe[0], arrBytes, sizeof(arrBytes));
    for (ssize_t i = 0; i < nRead; ++i) {
        m_fnOnSignal(arrBytes[i]);
    }
}
