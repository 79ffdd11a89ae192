#pragma once
// SIGCHLD as bytes on a pipe, so that an event loop learns that a child ended (an orphan this
// program adopted as subreaper included) and collects it outside the handler.

namespace platform {

// One watcher of the pipe, with a descriptor of its own (an event loop may allow one watch per
// descriptor). The first watcher makes the pipe and installs the handler, which hands the signal on
// to a handler installed before it; both stay for the life of the process.
class ChildExitWatch {
  public:
    ChildExitWatch();
    ~ChildExitWatch();
    ChildExitWatch(const ChildExitWatch&) = delete;
    ChildExitWatch& operator=(const ChildExitWatch&) = delete;

    // Readable (non-blocking, close-on-exec) once a child ended since the last Drain; -1 when the
    // pipe cannot be made.
    int Fd() const { return m_fd; }
    // Empties the pipe, for every watcher; never blocks.
    void Drain();

  private:
    int m_fd = -1;
};

}  // namespace platform
