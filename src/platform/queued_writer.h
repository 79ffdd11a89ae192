#pragma once
// Bytes for a descriptor whose reader may stall (standard output read by a pager, a stopped terminal,
// a stuck collector), written by a thread of its own: whoever puts bytes in never waits for the
// reader. Threads that produce the bytes may wait for room, as a pipe holds back its writer.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class QueuedWriter {
  public:
    // nRoom: how many bytes may wait before WaitForRoom waits.
    QueuedWriter(int fd, std::size_t nRoom);
    // Abandon.
    ~QueuedWriter();
    QueuedWriter(const QueuedWriter&) = delete;
    QueuedWriter& operator=(const QueuedWriter&) = delete;

    // Any thread; never waits. Dropped once abandoned.
    void Put(std::string&& strBytes);
    // Any thread: waits while more than the room waits to be written, until ReleaseWaiters or Abandon.
    void WaitForRoom();
    // Lets every thread that waits for room now go on, once.
    void ReleaseWaiters();
    // Waits until all that was put in is written, while the descriptor takes bytes: false once it
    // took none for stallBound (what waits stays queued).
    bool Drain(std::chrono::milliseconds stallBound);
    // What waits is dropped, a write under way is interrupted, and the thread is joined. Later bytes
    // are dropped.
    void Abandon();

  private:
    void Run();
    // The bytes of the block not written: once abandoned, or where the descriptor fails.
    std::size_t WriteBlock(const std::string& strBlock);
    void Written(std::size_t nBytes);

    const int m_fd;
    const std::size_t m_nRoom;
    std::mutex m_mutex;                    // the members below
    std::condition_variable m_cvWork;      // the thread: bytes or the end
    std::condition_variable m_cvProgress;  // waiters: bytes written, a release or the end
    std::deque<std::string> m_queue;
    std::size_t m_nUnwritten = 0;  // put in, not yet written (also those being written)
    std::uint64_t m_nWrittenTotal = 0;
    std::uint64_t m_nReleases = 0;
    bool m_bAbandoned = false;
    bool m_bThreadEnded = false;
    std::thread m_thread;  // started with the first bytes
};

}  // namespace platform
