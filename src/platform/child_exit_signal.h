#pragma once
// SIGCHLD as bytes on a pipe, so that an event loop learns that a child ended (an orphan this
// program adopted as subreaper included) and collects it outside the handler.

namespace platform {

// The read end (non-blocking, close-on-exec) of the pipe that gets a byte whenever a child ends.
// The first call makes the pipe and installs the handler, which hands the signal on to a handler
// installed before it; both stay for the life of the process. -1 when the pipe cannot be made.
int ChildExitFd();
// Empties the pipe; never blocks.
void DrainChildExits();

}  // namespace platform
