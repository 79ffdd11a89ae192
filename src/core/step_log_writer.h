#pragma once
// Writes one step log: UTF-16LE after a byte-order mark. The bytes are written on a thread of its own,
// so that a flood's kernel writes run beside the reading and converting of the next chunks. The file
// is written either by that thread while m_bWriting is set, or by a caller that saw m_bWriting clear;
// so bytes reach the file in order.
// The first write that fails is kept for the log to report; the file's later bytes are dropped, so it
// ends where the failure cut it and never goes on after a hole.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

class StepLogWriter {
  public:
    // Unwritten bytes wait at most about this long, so a crash loses little of a step's log.
    static constexpr auto kFlushPeriod = std::chrono::milliseconds(50);

    // Takes the open file over and writes the byte-order mark at once; strPath names it in reports.
    StepLogWriter(std::FILE* pFile, std::wstring strPath);
    ~StepLogWriter();
    StepLogWriter(const StepLogWriter&) = delete;
    StepLogWriter& operator=(const StepLogWriter&) = delete;

    // The pieces' bytes go to the file within kFlushPeriod, or before the call returns with bNow.
    // Waits while the thread is far behind.
    void Append(std::span<const std::u16string_view> pieces, bool bNow);
    // Writes what waits, closes the file and ends the thread; nothing is written after it.
    void Close();
    // The error (an errno value) of the first write that failed, the first time it is asked for; 0
    // when none failed or it was taken before.
    int TakeWriteError();
    const std::wstring& Path() const { return m_strPath; }

  private:
    void Run();
    void WriteNow(std::unique_lock<std::mutex>& lock);
    void WriteBytes(std::string_view bytes);

    const std::wstring m_strPath;
    std::FILE* m_pFile;  // written by whoever holds the turn to write (see above)
    std::mutex m_mutex;
    std::condition_variable m_cvWork;  // the thread waits for bytes
    std::condition_variable m_cvIdle;  // callers wait for room or for the thread to finish its block
    std::string m_strWaiting;          // guarded by m_mutex
    std::string m_strWriting;          // the thread's alone
    bool m_bWriting = false;
    bool m_bStop = false;
    std::atomic<int> m_nError{0};
    std::atomic<bool> m_bErrorTaken{false};
    std::thread m_thread;  // started in the constructor's body, once every other member exists
};
