#include "core/log.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/packed_time.h"
#include "core/paths.h"
#include "platform/ascii_runs.h"
#include "platform/text_codec.h"

namespace {

// A line longer than this is broken by an inserted CRLF, so one line never floods the console.
constexpr std::size_t kMaxPieceChars = 360;
// Unwritten bytes wait at most about this long, so a crash loses little of a step's log.
constexpr auto kFlushPeriod = std::chrono::milliseconds(50);
// The writer is woken once this much waits: a flood costs one write call per this many bytes.
constexpr std::size_t kWriteBlockBytes = 256 * 1024;
// A writer that falls this far behind holds up the threads that log.
constexpr std::size_t kMaxWaitingBytes = 4 * kWriteBlockBytes;

std::atomic<IOutputSink*> g_pOutputSink{nullptr};

// Orders Open, Close and the end of the writer.
std::mutex g_openCloseLock;

// The running command's output stream; one command runs at a time.
std::mutex g_decoderLock;
std::unique_ptr<platform::StreamDecoder> g_pDecoder;

// Writes the open step log's bytes on a thread of its own, so that a flood's kernel writes run beside
// the reading and converting of the next chunks. Started with the first step log, it serves every
// later one and ends with the program. The file is written either by that thread while m_bWriting is
// set, or by a holder of m_mutex that saw m_bWriting clear; so bytes reach the file in order.
class StepLogWriter {
  public:
    StepLogWriter() {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread for it: every write is made at once instead.
        }
    }
    ~StepLogWriter() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_cvWork.notify_one();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    StepLogWriter(const StepLogWriter&) = delete;
    StepLogWriter& operator=(const StepLogWriter&) = delete;

    std::mutex& Mutex() { return m_mutex; }
    bool HasThread() const { return m_thread.joinable(); }
    // The bytes the next write takes; the caller holds Mutex() and has called MakeRoom.
    std::string& Waiting() { return m_strWaiting; }

    // Waits (releasing the lock) while too much waits for the writer.
    void MakeRoom(std::unique_lock<std::mutex>& lock) {
        m_cvIdle.wait(lock, [this] { return m_strWaiting.size() < kMaxWaitingBytes; });
    }
    // After bytes were added: the first starts the period within which they are written, a full
    // block is written at once.
    void Added(std::size_t nBefore) {
        if (nBefore == 0 || (nBefore < kWriteBlockBytes && m_strWaiting.size() >= kWriteBlockBytes)) {
            m_cvWork.notify_one();
        }
    }
    // Writes what waits on the calling thread, once the writer is done with its block.
    void WriteNow(std::unique_lock<std::mutex>& lock) {
        m_cvIdle.wait(lock, [this] { return !m_bWriting; });
        if (CLog::s_pFile != nullptr && !m_strWaiting.empty()) {
            std::fwrite(m_strWaiting.data(), 1, m_strWaiting.size(), CLog::s_pFile);
        }
        m_strWaiting.clear();
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_bStop) {
            m_cvWork.wait(lock, [this] { return m_bStop || !m_strWaiting.empty(); });
            m_cvWork.wait_for(lock, kFlushPeriod,
                              [this] { return m_bStop || m_strWaiting.size() >= kWriteBlockBytes; });
            // A stamped line or Close may have written everything meanwhile.
            if (m_bStop || m_strWaiting.empty()) {
                continue;
            }
            if (CLog::s_pFile == nullptr) {
                m_strWaiting.clear();
                continue;
            }
            std::FILE* pFile = CLog::s_pFile;
            m_strWriting.swap(m_strWaiting);
            m_bWriting = true;
            lock.unlock();
            m_cvIdle.notify_all();
            std::fwrite(m_strWriting.data(), 1, m_strWriting.size(), pFile);
            m_strWriting.clear();  // keeps its capacity for the next block
            lock.lock();
            m_bWriting = false;
            m_cvIdle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cvWork;  // the writer waits for bytes
    std::condition_variable m_cvIdle;  // loggers wait for room or for the writer to finish its block
    std::string m_strWaiting;          // guarded by m_mutex
    std::string m_strWriting;          // the writer's alone
    bool m_bWriting = false;
    bool m_bStop = false;
    std::thread m_thread;  // started in the constructor's body, once every other member exists
};

// Made with the first step log; its mutex guards CLog::s_pFile and is never held while the sink is
// called (the sink may block on the UI thread, which may itself be writing a log line). Ends with the
// program.
std::atomic<StepLogWriter*> g_pWriter{nullptr};

// The line break between lines, in the form of each kind of text.
template <class CharT>
constexpr std::basic_string_view<CharT> kCrLf;
template <>
constexpr std::wstring_view kCrLf<wchar_t> = L"\r\n";
template <>
constexpr std::u16string_view kCrLf<char16_t> = u"\r\n";

std::size_t FindLineFeed(std::wstring_view text, std::size_t nFrom) {
    return text.find(L'\n', nFrom);
}

std::size_t FindLineFeed(std::u16string_view text, std::size_t nFrom) {
    return platform::FindUnit(text, u'\n', nFrom);
}

// How many of the units from nPos make up at most nChars characters.
std::size_t UnitsForChars(std::wstring_view text, std::size_t nPos, std::size_t nChars) {
    return std::min(text.size() - nPos, nChars);
}

std::size_t UnitsForChars(std::u16string_view text, std::size_t nPos, std::size_t nChars) {
    return platform::Utf16UnitsOfChars(text.substr(nPos), nChars);
}

// The pieces of one call, as views into the caller's text where they can be: the window gets them
// in one hand-over and the file their bytes in one write, without another copy of the text.
template <class CharT>
class PieceBatch {
  public:
    using View = std::basic_string_view<CharT>;

    void Add(View piece) {
        m_vecPieces.push_back(piece);
        m_nUnits += piece.size();
    }
    void AddOwned(std::basic_string<CharT> strPiece) {
        m_listOwned.push_front(std::move(strPiece));
        Add(m_listOwned.front());
    }

    // Breaks after every 360 characters; an empty line is one empty piece.
    void AddLine(View line) {
        std::size_t nPos = 0;
        do {
            const View piece = line.substr(nPos, UnitsForChars(line, nPos, kMaxPieceChars));
            nPos += piece.size();
            if (nPos < line.size()) {
                AddOwned(std::basic_string<CharT>(piece) + std::basic_string<CharT>(kCrLf<CharT>));
            } else {
                Add(piece);
            }
        } while (nPos < line.size());
    }

    // "\r\n" and "\n" end a line, a lone "\r" does not; between lines comes a CRLF piece. An empty
    // text has no line at all; one that ends a line has an empty last line.
    void AddText(View text) {
        if (text.empty()) {
            return;
        }
        // Two pieces a line; tool output's lines are seldom shorter than this, so a chunk's pieces
        // mostly fit in one allocation.
        m_vecPieces.reserve(m_vecPieces.size() + text.size() / 32 + 2);
        std::size_t nStart = 0;
        for (;;) {
            const std::size_t nLf = FindLineFeed(text, nStart);
            if (nLf == View::npos) {
                AddLine(text.substr(nStart));
                return;
            }
            const std::size_t nEnd = nLf > nStart && text[nLf - 1] == CharT('\r') ? nLf - 1 : nLf;
            AddLine(text.substr(nStart, nEnd - nStart));
            Add(kCrLf<CharT>);
            nStart = nLf + 1;
        }
    }

    std::span<const View> Pieces() const { return m_vecPieces; }
    std::size_t Units() const { return m_nUnits; }

  private:
    std::vector<View> m_vecPieces;
    // Pieces already taken keep their place; an empty list, the usual case, allocates nothing.
    std::forward_list<std::basic_string<CharT>> m_listOwned;
    std::size_t m_nUnits = 0;
};

void HandToWindow(IOutputSink& sink, const PieceBatch<wchar_t>& batch, int nType) {
    sink.OnOutputPieces(batch.Pieces(), nType);
}

void HandToWindow(IOutputSink& sink, const PieceBatch<char16_t>& batch, int nType) {
    sink.OnOutputUtf16Pieces(batch.Pieces(), nType);
}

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

void AppendLogBytes(std::wstring_view piece, std::string& strOut) {
    platform::AppendUtf16(piece, strOut);
}

// The window first, then the file, as each piece always went.
template <class CharT>
void EmitBatch(const PieceBatch<CharT>& batch, int nType, bool bToWindow, bool bFlushNow) {
    IOutputSink* pSink = g_pOutputSink.load();
    if (pSink == nullptr || batch.Pieces().empty()) {
        return;
    }
    if (bToWindow) {
        HandToWindow(*pSink, batch, nType);
    }
    StepLogWriter* pWriter = g_pWriter.load();
    if (batch.Units() == 0 || pWriter == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> lock(pWriter->Mutex());
    if (CLog::s_pFile == nullptr) {
        return;
    }
    pWriter->MakeRoom(lock);
    std::string& strWaiting = pWriter->Waiting();
    const std::size_t nBefore = strWaiting.size();
    for (const auto piece : batch.Pieces()) {
        AppendLogBytes(piece, strWaiting);
    }
    if (bFlushNow || !pWriter->HasThread()) {
        pWriter->WriteNow(lock);
        return;
    }
    pWriter->Added(nBefore);
}

// Called with g_openCloseLock held: whatever waits is written before the file is closed.
void CloseStepLog() {
    StepLogWriter* pWriter = g_pWriter.load();
    if (pWriter == nullptr) {
        return;
    }
    std::unique_lock<std::mutex> lock(pWriter->Mutex());
    pWriter->WriteNow(lock);
    if (CLog::s_pFile != nullptr) {
        std::fclose(CLog::s_pFile);
        CLog::s_pFile = nullptr;
    }
}

}  // namespace

CLog::~CLog() {
    std::lock_guard<std::mutex> openClose(g_openCloseLock);
    CloseStepLog();
    delete g_pWriter.exchange(nullptr);  // joins its thread
}

void CLog::SetOutputSink(IOutputSink* pSink) {
    g_pOutputSink.store(pSink);
}

IOutputSink* CLog::GetOutputSink() {
    return g_pOutputSink.load();
}

void CLog::Write(const std::wstring& strText, int nType, bool bNewLine, bool bStamp, bool bToWindow) {
    if (GetOutputSink() == nullptr) {
        return;
    }
    PieceBatch<wchar_t> batch;
    if (bStamp) {
        CPackedTime now;
        now.SetNow();
        batch.AddOwned(L"[log]" + now.FormatDateTime() + L" ");
    }
    batch.AddText(strText);
    if (bNewLine) {
        batch.Add(s_strCrLf);
    }
    // A stamped entry is a log line of the program: it is on disk before anything else happens.
    EmitBatch(batch, nType, bToWindow, bStamp);
}

void CLog::WriteLines(const UltraCArray_T<std::wstring>& arrLines, int nType, bool bToWindow) {
    if (GetOutputSink() == nullptr) {
        return;
    }
    PieceBatch<wchar_t> batch;
    for (int i = 0; i < arrLines.GetSize(); ++i) {
        batch.AddLine(arrLines[i]);
        if (i + 1 < arrLines.GetSize()) {
            batch.Add(s_strCrLf);
        }
    }
    EmitBatch(batch, nType, bToWindow, false);
}

void CLog::WriteLine(const std::wstring& strLine, int nType, bool bToWindow) {
    if (GetOutputSink() == nullptr) {
        return;
    }
    PieceBatch<wchar_t> batch;
    batch.AddLine(strLine);
    EmitBatch(batch, nType, bToWindow, false);
}

void CLog::WriteToolOutput(std::string_view strChunk, bool bToWindow) {
    if (!s_bEchoOutput.load()) {
        return;
    }
    // UTF-16 from the start: the window and the step log both take that form as it is.
    std::u16string strText;
    {
        std::lock_guard<std::mutex> lock(g_decoderLock);
        if (!g_pDecoder) {
            g_pDecoder = std::make_unique<platform::StreamDecoder>();
        }
        g_pDecoder->FeedUtf16(strChunk, strText);
    }
    PieceBatch<char16_t> batch;
    batch.AddText(strText);
    EmitBatch(batch, 0, bToWindow, false);
}

void CLog::EndToolOutput(bool bToWindow) {
    std::wstring strText;
    {
        std::lock_guard<std::mutex> lock(g_decoderLock);
        if (g_pDecoder) {
            strText = g_pDecoder->Flush();
            g_pDecoder.reset();
        }
    }
    if (!strText.empty() && s_bEchoOutput.load()) {
        Write(strText, 0, false, false, bToWindow);
    }
}

void CLog::Open(const std::wstring& strPath) {
    CreateDirForPath(strPath);
    std::lock_guard<std::mutex> openClose(g_openCloseLock);
    CloseStepLog();
    if (g_pWriter.load() == nullptr) {
        g_pWriter.store(new StepLogWriter());
    }
    // "e": the step log must not leak into the build's child processes.
    std::FILE* pFile = std::fopen(platform::ToFsPath(strPath).c_str(), "wbe");
    if (pFile == nullptr) {
        return;
    }
    // The writer hands stdio whole blocks: another buffer would only copy them once more.
    std::setvbuf(pFile, nullptr, _IONBF, 0);
    std::fwrite("\xFF\xFE", 1, 2, pFile);
    std::lock_guard<std::mutex> lock(g_pWriter.load()->Mutex());
    s_pFile = pFile;
}

void CLog::Close() {
    std::lock_guard<std::mutex> openClose(g_openCloseLock);
    CloseStepLog();
}

bool CLog::IsOpen() {
    StepLogWriter* pWriter = g_pWriter.load();
    if (pWriter == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(pWriter->Mutex());
    return s_pFile != nullptr;
}
