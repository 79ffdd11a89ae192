#include "core/log.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
// Unflushed bytes wait at most about this long, so a crash loses little of a step's log.
constexpr auto kFlushPeriod = std::chrono::milliseconds(50);
// Larger than stdio's default: a flood costs one write call per this many bytes.
constexpr std::size_t kFileBufferBytes = 256 * 1024;

std::atomic<IOutputSink*> g_pOutputSink{nullptr};

// Guards CLog::s_pFile and g_pFlusher. Never held while the sink is called: the sink may block on
// the UI thread, which may itself be writing a log line.
std::mutex g_fileLock;
// Orders Open and Close; the flusher thread never takes it, so Close may join it while holding it.
std::mutex g_openCloseLock;

// The running command's output stream; one command runs at a time.
std::mutex g_decoderLock;
std::unique_ptr<platform::StreamDecoder> g_pDecoder;

void FlushFile() {
    std::lock_guard<std::mutex> lock(g_fileLock);
    if (CLog::s_pFile != nullptr) {
        std::fflush(CLog::s_pFile);
    }
}

// Flushes the open step log while it holds unflushed bytes, even when no further write comes.
class StepLogFlusher {
  public:
    StepLogFlusher() : m_thread([this] { Run(); }) {}
    ~StepLogFlusher() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    StepLogFlusher(const StepLogFlusher&) = delete;
    StepLogFlusher& operator=(const StepLogFlusher&) = delete;

    void MarkDirty() { m_bDirty.store(true, std::memory_order_relaxed); }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_cv.wait_for(lock, kFlushPeriod, [this] { return m_bStop; })) {
            if (m_bDirty.exchange(false, std::memory_order_relaxed)) {
                lock.unlock();
                FlushFile();
                lock.lock();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop = false;
    std::atomic<bool> m_bDirty{false};
    std::thread m_thread;  // last: starts once the members above exist
};

StepLogFlusher* g_pFlusher = nullptr;  // exists while a step log is open
char* g_pFileBuffer = nullptr;         // the open step log's stdio buffer (stdio ignores a size alone)

void PutUtf16Unit(char* pOut, char32_t unit) {
    pOut[0] = static_cast<char>(unit & 0xFF);
    pOut[1] = static_cast<char>((unit >> 8) & 0xFF);
}

// Two bytes per character, a surrogate pair beyond the basic plane: the basic plane in bulk, the rest
// one character at a time.
void AppendUtf16Le(std::wstring_view text, std::string& bytes) {
    std::size_t nOut = bytes.size();
    bytes.resize(nOut + text.size() * 2);
    std::size_t nPos = 0;
    for (;;) {
        const std::size_t nRun =
            platform::BasicPlaneToUtf16Le(text.data() + nPos, text.size() - nPos, bytes.data() + nOut);
        nPos += nRun;
        nOut += 2 * nRun;
        if (nPos == text.size()) {
            return;
        }
        const auto cp = static_cast<char32_t>(text[nPos++]);
        if (cp > 0x10FFFF) {
            PutUtf16Unit(bytes.data() + nOut, 0xFFFD);
            nOut += 2;
            continue;
        }
        bytes.resize(bytes.size() + 2);  // a pair takes two bytes more than the character was given
        PutUtf16Unit(bytes.data() + nOut, 0xD800 + ((cp - 0x10000) >> 10));
        PutUtf16Unit(bytes.data() + nOut + 2, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        nOut += 4;
    }
}

// The pieces of one call, as views into the caller's text where they can be: the window gets them
// in one hand-over and the file their bytes in one write, without another copy of the text.
class PieceBatch {
  public:
    void Add(std::wstring_view piece) {
        m_vecPieces.push_back(piece);
        m_nChars += piece.size();
    }
    void AddOwned(std::wstring strPiece) {
        m_listOwned.push_back(std::move(strPiece));
        Add(m_listOwned.back());
    }

    // Breaks after every 360 characters; an empty line is one empty piece.
    void AddLine(std::wstring_view line) {
        std::size_t nPos = 0;
        do {
            const std::wstring_view piece = line.substr(nPos, kMaxPieceChars);
            nPos += piece.size();
            if (nPos < line.size()) {
                AddOwned(std::wstring(piece) + CLog::s_strCrLf);
            } else {
                Add(piece);
            }
        } while (nPos < line.size());
    }

    // "\r\n" and "\n" end a line, a lone "\r" does not; between lines comes a CRLF piece. An empty
    // text has no line at all; one that ends a line has an empty last line.
    void AddText(std::wstring_view text) {
        if (text.empty()) {
            return;
        }
        std::size_t nStart = 0;
        for (;;) {
            const std::size_t nLf = text.find(L'\n', nStart);
            if (nLf == std::wstring_view::npos) {
                AddLine(text.substr(nStart));
                return;
            }
            const std::size_t nEnd = nLf > nStart && text[nLf - 1] == L'\r' ? nLf - 1 : nLf;
            AddLine(text.substr(nStart, nEnd - nStart));
            Add(CLog::s_strCrLf);
            nStart = nLf + 1;
        }
    }

    std::span<const std::wstring_view> Pieces() const { return m_vecPieces; }
    std::size_t Chars() const { return m_nChars; }

    std::string Utf16Bytes() const {
        std::string bytes;
        bytes.reserve(m_nChars * 2);
        for (const std::wstring_view piece : m_vecPieces) {
            AppendUtf16Le(piece, bytes);
        }
        return bytes;
    }

  private:
    std::vector<std::wstring_view> m_vecPieces;
    std::deque<std::wstring> m_listOwned;  // a deque: pieces already taken keep their place
    std::size_t m_nChars = 0;
};

// The window first, then the file, as each piece always went.
void EmitBatch(const PieceBatch& batch, int nType, bool bToWindow, bool bFlushNow) {
    IOutputSink* pSink = g_pOutputSink.load();
    if (pSink == nullptr || batch.Pieces().empty()) {
        return;
    }
    if (bToWindow) {
        pSink->OnOutputPieces(batch.Pieces(), nType);
    }
    if (batch.Chars() == 0) {
        return;
    }
    const std::string bytes = batch.Utf16Bytes();
    std::lock_guard<std::mutex> lock(g_fileLock);
    if (CLog::s_pFile == nullptr) {
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), CLog::s_pFile);
    if (bFlushNow || g_pFlusher == nullptr) {
        std::fflush(CLog::s_pFile);
    } else {
        g_pFlusher->MarkDirty();
    }
}

// Called with g_openCloseLock held.
void CloseStepLog() {
    StepLogFlusher* pFlusher = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_fileLock);
        pFlusher = g_pFlusher;
        g_pFlusher = nullptr;
    }
    delete pFlusher;  // joins its thread, which may be waiting for the file lock
    std::lock_guard<std::mutex> lock(g_fileLock);
    if (CLog::s_pFile != nullptr) {
        std::fclose(CLog::s_pFile);
        CLog::s_pFile = nullptr;
    }
    delete[] g_pFileBuffer;
    g_pFileBuffer = nullptr;
}

}  // namespace

CLog::~CLog() {
    Close();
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
    PieceBatch batch;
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
    PieceBatch batch;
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
    PieceBatch batch;
    batch.AddLine(strLine);
    EmitBatch(batch, nType, bToWindow, false);
}

void CLog::WriteToolOutput(const std::string& strChunk, bool bToWindow) {
    if (!s_bEchoOutput.load()) {
        return;
    }
    std::wstring strText;
    {
        std::lock_guard<std::mutex> lock(g_decoderLock);
        if (!g_pDecoder) {
            g_pDecoder = std::make_unique<platform::StreamDecoder>();
        }
        strText = g_pDecoder->Feed(strChunk);
    }
    if (!strText.empty()) {
        Write(strText, 0, false, false, bToWindow);
    }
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
    // "e": the step log must not leak into the build's child processes.
    std::FILE* pFile = std::fopen(platform::ToFsPath(strPath).c_str(), "wbe");
    if (pFile == nullptr) {
        return;
    }
    char* pBuffer = new char[kFileBufferBytes];
    std::setvbuf(pFile, pBuffer, _IOFBF, kFileBufferBytes);
    std::fwrite("\xFF\xFE", 1, 2, pFile);
    std::fflush(pFile);
    StepLogFlusher* pFlusher = nullptr;
    try {
        pFlusher = new StepLogFlusher();
    } catch (const std::system_error&) {
        // No thread for it: every write is flushed at once instead.
    }
    std::lock_guard<std::mutex> lock(g_fileLock);
    s_pFile = pFile;
    g_pFileBuffer = pBuffer;
    g_pFlusher = pFlusher;
}

void CLog::Close() {
    std::lock_guard<std::mutex> openClose(g_openCloseLock);
    CloseStepLog();
}

bool CLog::IsOpen() {
    std::lock_guard<std::mutex> lock(g_fileLock);
    return s_pFile != nullptr;
}
