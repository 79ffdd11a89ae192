#pragma once
// The log's text on its way from other threads to the UI thread. Any thread puts the pieces of a log
// call in without waiting (the log does it under the lock that orders its step log), then asks what
// to do so that the UI thread takes the text in time; the UI thread takes all that waits at once.
// A flood is held back: once kMaxPendingChars wait, the thread that put text in is told to wait.
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

class PendingTextQueue {
  public:
    // Room for a few drains' worth, so a flooding reader reads on while the UI thread drains.
    static constexpr std::size_t kMaxPendingChars = 1024 * 1024;

    struct Text {
        std::u16string strText;
        int nType = 0;
        bool bEcho = true;  // a text of exactly "\r" is shown but not echoed
    };

    // What the thread that put text in does next, with no lock held.
    enum class Wake {
        None,   // the UI thread is woken already, or nothing waits
        Later,  // the first text of a batch: wake the UI thread after a short delay, once per batch
        Now,    // a quarter of the bound waits: wake it at once, and read on meanwhile
        Wait,   // the bound is reached: wait until the UI thread took the text
    };

    // Small pieces of one type are joined up to nMaxJoinedUnits (no more than the console shows of
    // one call).
    explicit PendingTextQueue(std::size_t nMaxJoinedUnits) : m_nMaxJoinedUnits(nMaxJoinedUnits) {}

    // Any thread. Once closed, text is dropped.
    void Put(std::span<const std::u16string_view> pieces, int nType);
    // Any thread, after its Put.
    Wake NextWake();
    // The UI thread: everything put in so far, in order; the next text starts a new batch.
    std::deque<Text> Take();
    // The window goes away: what waits is returned, later text is dropped.
    std::deque<Text> Close();

  private:
    void Append(std::u16string_view strText, int nType);
    std::deque<Text> TakeLocked();

    const std::size_t m_nMaxJoinedUnits;
    std::mutex m_mutex;  // the members below
    std::deque<Text> m_queue;
    std::size_t m_nPendingChars = 0;
    bool m_bWakeLater = false;  // the UI thread will take this batch
    bool m_bWakeNow = false;    // ... and has been asked to take it at once
    bool m_bClosed = false;
};
