#include "platform/queued_writer.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace platform {
namespace {

// Written at most this much per call, so that a slow reader's progress is seen as it comes: a pipe
// holds 64 KiB.
constexpr std::size_t kMaxWriteBytes = 64 * 1024;
// How often Abandon repeats its interruption: one may come just before the thread enters its write.
constexpr auto kInterruptInterval = std::chrono::milliseconds(10);

// Interrupts a write that waits for its reader: a signal whose handler does nothing and that does not
// restart the call.
int InterruptSignal() {
    return SIGRTMIN;
}

void OnInterrupt(int) {}

void InstallInterruptHandler() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(InterruptSignal(), &action, nullptr);
    });
}

void UnblockInterrupt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, InterruptSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

QueuedWriter::QueuedWriter(int fd, std::size_t nRoom) : m_fd(fd), m_nRoom(nRoom) {
    InstallInterruptHandler();
    try {
        m_thread = std::thread(&QueuedWriter::Run, this);
    } catch (const std::system_error&) {
        // No thread to write: the bytes are dropped, never written on a thread that must not wait.
        m_bAbandoned = true;
        m_bThreadEnded = true;
    }
}

QueuedWriter::~QueuedWriter() {
    Abandon();
}

void QueuedWriter::Put(std::string&& strBytes) {
    if (strBytes.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bAbandoned) {
        return;
    }
    m_nUnwritten += strBytes.size();
    m_queue.push_back(std::move(strBytes));
    m_cvWork.notify_one();
}

void QueuedWriter::WaitForRoom() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::uint64_t nReleases = m_nReleases;
    m_cvProgress.wait(lock,
                      [&] { return m_nUnwritten <= m_nRoom || m_bAbandoned || m_nReleases != nReleases; });
}

void QueuedWriter::ReleaseWaiters() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nReleases;
    m_cvProgress.notify_all();
}

bool QueuedWriter::Drain(std::chrono::milliseconds stallBound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::uint64_t nSeen = m_nWrittenTotal;
    while (m_nUnwritten > 0 && !m_bAbandoned) {
        if (!m_cvProgress.wait_for(lock, stallBound, [&] {
                return m_nUnwritten == 0 || m_bAbandoned || m_nWrittenTotal != nSeen;
            })) {
            return false;
        }
        nSeen = m_nWrittenTotal;
    }
    return m_nUnwritten == 0;
}

void QueuedWriter::Abandon() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bAbandoned = true;
    m_queue.clear();
    m_nUnwritten = 0;
    m_cvWork.notify_all();
    m_cvProgress.notify_all();
    if (!m_thread.joinable()) {
        return;
    }
    while (!m_bThreadEnded) {
        pthread_kill(m_thread.native_handle(), InterruptSignal());
        m_cvProgress.wait_for(lock, kInterruptInterval, [this] { return m_bThreadEnded; });
    }
    lock.unlock();
    m_thread.join();
}

void QueuedWriter::Run() {
    UnblockInterrupt();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cvWork.wait(lock, [this] { return m_bAbandoned || !m_queue.empty(); });
        if (m_bAbandoned) {
            break;
        }
        const std::string strBlock = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        const std::size_t nDropped = WriteBlock(strBlock);
        lock.lock();
        if (nDropped > 0 && !m_bAbandoned) {
            // The reader went away (EPIPE) or the file is full: the rest of the block is dropped, later
            // ones are tried.
            m_nUnwritten -= std::min(m_nUnwritten, nDropped);
            m_cvProgress.notify_all();
        }
    }
    m_bThreadEnded = true;
    m_cvProgress.notify_all();
}

std::size_t QueuedWriter::WriteBlock(const std::string& strBlock) {
    std::string_view rest = strBlock;
    while (!rest.empty()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bAbandoned) {
                return rest.size();
            }
        }
        const ssize_t nWritten = write(m_fd, rest.data(), std::min(rest.size(), kMaxWriteBytes));
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            return rest.size();
        }
        rest.remove_prefix(static_cast<std::size_t>(nWritten));
        Written(static_cast<std::size_t>(nWritten));
    }
    return 0;
}

void QueuedWriter::Written(std::size_t nBytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bAbandoned) {
        return;
    }
    m_nUnwritten -= std::min(m_nUnwritten, nBytes);
    m_nWrittenTotal += nBytes;
    m_cvProgress.notify_all();
}

}  // namespace platform
