#pragma once
// The copy of the log's window text on standard output: UTF-8, "\r\n" as "\n", a text of exactly
// "\r" left out. The log never splits a "\r\n" between two texts, so each text is converted alone.
// The bytes are written by a thread of their own, so a reader that stalls (a pager, a stopped
// terminal, a stuck collector) never holds up the thread that writes the log.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class QueuedWriter;
}

class StdoutEcho {
  public:
    // Bytes that may wait for the output before WaitForRoom waits.
    static constexpr std::size_t kRoomBytes = 1024 * 1024;
    // At the end, how long the output may take nothing before what waits is dropped.
    static constexpr std::chrono::milliseconds kStallBound{1000};

    // fd < 0: nothing is written.
    explicit StdoutEcho(int fd);
    // Finish.
    ~StdoutEcho();
    StdoutEcho(StdoutEcho&& other) noexcept;
    StdoutEcho& operator=(StdoutEcho&& other) noexcept;

    // Never waits for the output. Without bFlush the bytes may stay in this object until HandOver.
    void Write(std::u16string_view strText, bool bFlush = true);
    // The bytes held here go to the output's thread; never waits.
    void HandOver();
    // Hands the bytes held here to the output and waits until they are written, while the output
    // takes bytes (kStallBound). Test and end use: it waits.
    void Flush();
    // Another thread than the one that writes: waits while more than kRoomBytes wait for the output,
    // until ReleaseWaiters.
    void WaitForRoom();
    void ReleaseWaiters();
    // The end: what the output takes within kStallBound of each write is written, the rest dropped,
    // and the writing thread ended. Later text is dropped.
    void Finish();

  private:
    // Handed to the output in blocks of this size, so that under a flood the echo costs less than the
    // console.
    static constexpr std::size_t kBlockBytes = 256 * 1024;

    std::unique_ptr<platform::QueuedWriter> m_pWriter;
    std::string m_strBytes;  // converted, not yet handed over
};
