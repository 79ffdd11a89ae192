#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

int g_arrSignalPipe[2] = {-1, -1};

// A closed terminal or a dropped ssh session (SIGHUP) must stop the build like SIGTERM does, or its
// tools run on without anybody to end them.
constexpr int kCloseSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

bool IsIgnored(int nSignal) {
    struct sigaction action {};
    return sigaction(nSignal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// A parent may start us with these blocked; a signal it sent early waits until here and is then
// delivered to the pipe.
void UnblockCloseSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int nSignal : kCloseSignals) {
        sigaddset(&set, nSignal);
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void IgnoreBrokenPipe() {
    SetHandler(SIGPIPE, SIG_IGN);
}

void IgnoreFileSizeLimit() {
    SetHandler(SIGXFSZ, SIG_IGN);
}

CloseSignalPipe::~CloseSignalPipe() {
    for (const int nSignal : m_vecHandled) {
        SetHandler(nSignal, SIG_DFL);
    }
}

bool CloseSignalPipe::Open() {
    if (m_bOpen) {
        return true;
    }
    if (g_arrSignalPipe[0] < 0 && pipe2(g_arrSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    for (const int nSignal : kCloseSignals) {
        // Started under nohup (or with a signal ignored on purpose): the caller wants the run to
        // outlive it.
        if (!IsIgnored(nSignal)) {
            SetHandler(nSignal, OnCloseSignal);
            m_vecHandled.push_back(nSignal);
        }
    }
    m_bOpen = true;
    UnblockCloseSignals();
    return true;
}

int CloseSignalPipe::ReadFd() const {
    return m_bOpen ? g_arrSignalPipe[0] : -1;
}

std::vector<int> CloseSignalPipe::TakeSignals() {
    std::vector<int> vecSignals;
    if (!m_bOpen) {
        return vecSignals;
    }
    unsigned char arrBytes[16];
    for (;;) {
        const ssize_t nRead = read(g_arrSignalPipe[0], arrBytes, sizeof(arrBytes));
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead <= 0) {
            break;
        }
        vecSignals.insert(vecSignals.end(), arrBytes, arrBytes + nRead);
    }
    return vecSignals;
}

}  // namespace platform
