#pragma once
#include <vector>

namespace platform {

// A reader of standard output that goes away must not end the process: SIGPIPE is ignored and
// the write fails with EPIPE instead.
void IgnoreBrokenPipe();

// A file-size limit (ulimit -f on a shared build host) must not end the process either: SIGXFSZ is
// ignored and the write that reaches the limit fails with EFBIG, told like a full disk.
void IgnoreFileSizeLimit();

// SIGINT, SIGTERM and SIGHUP delivered as bytes on a pipe (the self-pipe way): the handler only writes the
// signal's number, and whoever watches ReadFd handles it outside the handler. One pipe per process;
// it stays open for the life of the process, so a late signal never writes to a reused descriptor.
// A signal ignored when Open runs (nohup) stays ignored; a blocked one is unblocked.
class CloseSignalPipe {
  public:
    CloseSignalPipe() = default;
    // Puts back the default dispositions of the signals Open took over.
    ~CloseSignalPipe();
    CloseSignalPipe(const CloseSignalPipe&) = delete;
    CloseSignalPipe& operator=(const CloseSignalPipe&) = delete;

    // Creates the pipe (once per process) and installs the handlers. False when the pipe cannot
    // be made; the dispositions are then left alone.
    bool Open();
    bool IsOpen() const { return m_bOpen; }
    // Non-blocking, close-on-exec read end; -1 before Open.
    int ReadFd() const;
    // The signals that arrived since the last call, in order; never blocks.
    std::vector<int> TakeSignals();

  private:
    bool m_bOpen = false;
    std::vector<int> m_vecHandled;
};

}  // namespace platform
