#include "core/step_log_writer.h"

#include <bit>
#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// The thread is woken once this much waits: a flood costs one write call per this many bytes.
constexpr std::size_t kWriteBlockBytes = 256 * 1024;
// A thread that falls this far behind holds up the threads that log.
constexpr std::size_t kMaxWaitingBytes = 4 * kWriteBlockBytes;

// UTF-16 units are already the step log's bytes on a little-endian machine.
void AppendLogBytes(std::u16string_view piece, std::string& strOut) {
    if constexpr (std::endian::native == std::endian::little) {
        strOut.append(reinterpret_cast<const char*>(piece.data()), piece.size() * sizeof(char16_t));
    } else {
        for (const char16_t unit : piece) {
            strOut.push_back(static_cast<char>(unit & 0xFF));
            strOut.push_back(static_cast<char>(unit >> 8));
        }
    }
}

}  // namespace

StepLogWriter::StepLogWriter(std::FILE* pFile, std::wstring strPath)
    : m_strPath(std::move(strPath)), m_pFile(pFile) {
    // The writer hands stdio whole blocks: another buffer would only copy them once more.
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    WriteBytes("\xFF\xFE");
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread for it: every write is made at once instead.
    }
}

StepLogWriter::~StepLogWriter() {
    Close();
}

void StepLogWriter::Append(std::span<const std::u16string_view> pieces, bool bNow) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pFile == nullptr) {
        return;
    }
    m_cvIdle.wait(lock, [this] { return m_strWaiting.size() < kMaxWaitingBytes; });
    const std::size_t nBefore = m_strWaiting.size();
    for (const std::u16string_view piece : pieces) {
        AppendLogBytes(piece, m_strWaiting);
    }
    if (bNow || !m_thread.joinable()) {
        WriteNow(lock);
        return;
    }
    // The first bytes start the period within which they are written, a full block is written at once.
    if (nBefore == 0 || (nBefore < kWriteBlockBytes && m_strWaiting.size() >= kWriteBlockBytes)) {
        m_cvWork.notify_one();
    }
}

void StepLogWriter::Close() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_pFile == nullptr) {
            return;
        }
        WriteNow(lock);
        m_bStop = true;
    }
    m_cvWork.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::fclose(m_pFile) != 0) {
        int nNone = 0;
        m_nError.compare_exchange_strong(nNone, errno != 0 ? errno : EIO);
    }
    m_pFile = nullptr;
}

int StepLogWriter::TakeWriteError() {
    const int nError = m_nError.load();
    if (nError == 0 || m_bErrorTaken.exchange(true)) {
        return 0;
    }
    return nError;
}

// Writes what waits on the calling thread, once the thread is done with its block.
void StepLogWriter::WriteNow(std::unique_lock<std::mutex>& lock) {
    m_cvIdle.wait(lock, [this] { return !m_bWriting; });
    WriteBytes(m_strWaiting);
    m_strWaiting.clear();
    m_cvIdle.notify_all();
}

void StepLogWriter::WriteBytes(std::string_view bytes) {
    if (bytes.empty() || m_nError.load() != 0) {
        return;
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_pFile) == bytes.size()) {
        return;
    }
    int nNone = 0;
    m_nError.compare_exchange_strong(nNone, errno != 0 ? errno : EIO);
}

void StepLogWriter::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        m_cvWork.wait(lock, [this] { return m_bStop || !m_strWaiting.empty(); });
        m_cvWork.wait_for(lock, kFlushPeriod,
                          [this] { return m_bStop || m_strWaiting.size() >= kWriteBlockBytes; });
        // A stamped line or Close may have written everything meanwhile.
        if (m_bStop || m_strWaiting.empty()) {
            continue;
        }
        m_strWriting.swap(m_strWaiting);
        m_bWriting = true;
        lock.unlock();
        m_cvIdle.notify_all();
        WriteBytes(m_strWriting);
        m_strWriting.clear();  // keeps its capacity for the next block
        lock.lock();
        m_bWriting = false;
        m_cvIdle.notify_all();
    }
}
