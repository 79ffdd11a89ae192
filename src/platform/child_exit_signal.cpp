/*
 * Turns each SIGCHLD into a byte on one process-wide, non-blocking pipe that event loops can
 * watch. The first ChildExitWatch, through SharedReadFd and call_once, makes the pipe and installs
 * OnChildExit, keeping the previous action. Every watch then holds its own duplicate of the read
 * end. Draining any of them empties the one pipe for all.
 */
#include "platform/child_exit_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace platform {

namespace {

// Written by the handler, so it lives as long as the process.
int g_arrChildExitPipe[2] = {-1, -1};
struct sigaction g_previousAction {};

extern "C" void OnChildExit(int nSignal, siginfo_t* pInfo, void* pContext) {
    const int nSavedErrno = errno;
    const unsigned char byte = 1;
    // A full pipe already tells the watcher to look.
    [[maybe_unused]] const ssize_t nWritten = write(g_arrChildExitPipe[1], &byte, 1);
    // Hands the signal to the handler installed before, in the form it was installed in; SIG_DFL
    // and SIG_IGN are markers, not functions, so they are skipped.
    if ((g_previousAction.sa_flags & SA_SIGINFO) != 0 && g_previousAction.sa_sigaction != nullptr) {
        g_previousAction.sa_sigaction(nSignal, pInfo, pContext);
    } else if (g_previousAction.sa_handler != SIG_DFL && g_previousAction.sa_handler != SIG_IGN) {
        g_previousAction.sa_handler(nSignal);
    }
    errno = nSavedErrno;
}

void OpenPipe() {
    int arrFds[2];
    if (pipe2(arrFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // On failure the pipe ends stay -1 and no handler is installed, so every watch gets -1 as
        // its descriptor.
        return;
    }
    g_arrChildExitPipe[0] = arrFds[0];
    g_arrChildExitPipe[1] = arrFds[1];
    struct sigaction action {};
    action.sa_sigaction = OnChildExit;
    sigemptyset(&action.sa_mask);
    // Stopped children are no news; interrupted calls elsewhere resume where they can.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, &g_previousAction);
}

int SharedReadFd() {
    static std::once_flag s_once;
    std::call_once(s_once, OpenPipe);
    return g_arrChildExitPipe[0];
}

}  // namespace

ChildExitWatch::ChildExitWatch() {
    const int nFd = SharedReadFd();
    if (nFd >= 0) {
        m_fd = fcntl(nFd, F_DUPFD_CLOEXEC, 0);
    }
}

ChildExitWatch::~ChildExitWatch() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void ChildExitWatch::Drain() {
    if (m_fd < 0) {
        return;
    }
    unsigned char arrBytes[64];
    for (;;) {
        const ssize_t nRead = read(m_fd, arrBytes, sizeof(arrBytes));
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        // Zero, or an error such as EAGAIN from the non-blocking pipe, ends the loop: the pipe is
        // empty.
        if (nRead <= 0) {
            return;
        }
    }
}

}  // namespace platform
