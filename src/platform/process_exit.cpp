/*
 * Wraps atexit and _exit: EndProcessNow flushes every C stream before _exit, while
 * EndProcessUnflushed calls _exit directly.
 */
#include "platform/process_exit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

bool CallOnExit(void (*pfnHandler)()) {
    return std::atexit(pfnHandler) == 0;
}

void EndProcessNow(int nCode) {
    std::fflush(nullptr);
    _exit(nCode);
}

void EndProcessUnflushed(int nCode) {
    _exit(nCode);
}

}  // namespace platform
