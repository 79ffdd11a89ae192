// Preloaded into the real program by the endings tests: a library that calls exit() on a thread of
// its choosing, and a reader thread that never comes back. Driven by files in the folder that
// ORVANTA_SHIM_DIR names, each taken (removed) by the one thread that acts on it:
//   exit-in-reader  the next build reader to poll calls exit()
//   stick-reader    the next build reader to poll never returns
//   exit-in-ui      the UI thread calls exit() in its next poll
//   exit-in-thread  a thread of the library's own calls exit(), whatever the program's threads do
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool Take(const char* pszName) {
    const char* pszDir = std::getenv("ORVANTA_SHIM_DIR");
    return pszDir != nullptr && unlink((std::string(pszDir) + "/" + pszName).c_str()) == 0;
}

bool IsUiThread() {
    return syscall(SYS_gettid) == getpid();
}

// A build command's reader polls the command's pidfd; no other thread does.
bool WatchesPidfd(const pollfd* pFds, nfds_t nFds) {
    for (nfds_t i = 0; i < nFds; ++i) {
        char path[32];
        char target[64];
        std::snprintf(path, sizeof(path), "/proc/self/fd/%d", pFds[i].fd);
        const ssize_t nLen = readlink(path, target, sizeof(target) - 1);
        if (nLen > 0) {
            target[nLen] = '\0';
            if (std::strcmp(target, "anon_inode:[pidfd]") == 0) {
                return true;
            }
        }
    }
    return false;
}

// The build's tools inherit the preload; only the program itself plays the library.
bool IsProgram() {
    return std::strcmp(program_invocation_short_name, "orvanta") == 0;
}

void Act(const pollfd* pFds, nfds_t nFds) {
    if (!IsProgram()) {
        return;
    }
    const int nSavedErrno = errno;
    if (IsUiThread()) {
        if (Take("exit-in-ui")) {
            std::exit(3);
        }
    } else if (WatchesPidfd(pFds, nFds)) {
        if (Take("exit-in-reader")) {
            std::exit(3);
        }
        if (Take("stick-reader")) {
            for (;;) {
                pause();
            }
        }
    }
    errno = nSavedErrno;
}

// Polls for its file by sleeping, so the program's own threads may all be stuck meanwhile.
void* LibraryThread(void*) {
    const timespec pause{0, 50 * 1000 * 1000};
    while (!Take("exit-in-thread")) {
        nanosleep(&pause, nullptr);
    }
    std::exit(3);
}

// Signals stay with the program's own threads.
__attribute__((constructor)) void StartLibraryThread() {
    if (!IsProgram()) {
        return;
    }
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, LibraryThread, nullptr) == 0) {
        pthread_detach(thread);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

extern "C" int poll(pollfd* pFds, nfds_t nFds, int nTimeout) {
    static const auto pfnReal = reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
    Act(pFds, nFds);
    return pfnReal(pFds, nFds, nTimeout);
}

extern "C" int ppoll(pollfd* pFds, nfds_t nFds, const timespec* pTimeout, const sigset_t* pMask) {
    static const auto pfnReal = reinterpret_cast<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>(
        dlsym(RTLD_NEXT, "ppoll"));
    Act(pFds, nFds);
    return pfnReal(pFds, nFds, pTimeout, pMask);
}
