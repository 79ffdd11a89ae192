#include "core/log.h"

#include <cerrno>
#include <cstdio>
#include <forward_list>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "core/packed_time.h"
#include "core/paths.h"
#include "core/step_log_writer.h"
#include "platform/ascii_runs.h"
#include "platform/text_codec.h"

namespace {

// A line longer than this is broken by an inserted CRLF, so one line never floods the console.
constexpr std::size_t kMaxPieceChars = 360;
constexpr std::u16string_view kCrLf = u"\r\n";

std::atomic<IOutputSink*> g_pOutputSink{nullptr};

// Orders Open, Close and the end of the program.
std::mutex g_openCloseLock;

// One order for the window and the step log: the pieces of a call go to both under this lock. The
// sink only queues them under it; its slow part runs after the lock is released.
std::mutex g_emitLock;
// The open step log (owned); null when none is open. Guarded by g_emitLock. A plain pointer, so that
// the end of the program never destroys it before the log is done with it.
StepLogWriter* s_pFile = nullptr;
// Whether the text the step log and the window got last stopped inside a line (a tool's text without
// its line end): the program's next own line begins with a line end there. Guarded by g_emitLock.
bool s_bFileMidLine = false;
bool s_bWindowMidLine = false;

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string strUnits;
    platform::AppendUtf16(text, strUnits);
    return strUnits;
}

// The running command's output stream: the decoder, which keeps the bytes of a character that the
// last chunk cut, and a CR that ended the last chunk, held until the next one shows whether it begins
// a CR LF. One command runs at a time.
class ToolStream {
  public:
    void Feed(std::string_view strChunk, std::u16string& strOut) {
        if (!m_pDecoder) {
            m_pDecoder = std::make_unique<platform::StreamDecoder>();
        }
        if (m_bHeldCR) {
            strOut.push_back(u'\r');
            m_bHeldCR = false;
        }
        m_pDecoder->FeedUtf16(strChunk, strOut);
        if (!strOut.empty() && strOut.back() == u'\r') {
            strOut.pop_back();
            m_bHeldCR = true;
        }
    }
    std::u16string End() {
        std::u16string strOut;
        if (m_bHeldCR) {
            strOut.push_back(u'\r');
        }
        if (m_pDecoder) {
            strOut += ToUtf16(m_pDecoder->Flush());
        }
        Reset();
        return strOut;
    }
    void Reset() {
        m_pDecoder.reset();
        m_bHeldCR = false;
    }

  private:
    std::unique_ptr<platform::StreamDecoder> m_pDecoder;
    bool m_bHeldCR = false;
};

std::mutex g_toolLock;
ToolStream g_toolStream;  // guarded by g_toolLock

// The pieces of one call, as views into the caller's text where they can be: the window gets them
// in one hand-over and the file their bytes in one write, without another copy of the text.
class PieceBatch {
  public:
    void Add(std::u16string_view piece) {
        m_vecPieces.push_back(piece);
        m_nUnits += piece.size();
    }
    // Keeps the text as long as the batch lives.
    std::u16string_view Own(std::u16string strText) {
        m_listOwned.push_front(std::move(strText));
        return m_listOwned.front();
    }

    // Breaks after every 360 characters; an empty line is one empty piece.
    void AddLine(std::u16string_view line) {
        std::size_t nPos = 0;
        do {
            const std::u16string_view piece =
                line.substr(nPos, platform::Utf16UnitsOfChars(line.substr(nPos), kMaxPieceChars));
            nPos += piece.size();
            if (nPos < line.size()) {
                Add(Own(std::u16string(piece) + std::u16string(kCrLf)));
            } else {
                Add(piece);
            }
        } while (nPos < line.size());
    }

    // "\r\n" and "\n" end a line, a lone "\r" does not; between lines comes a CRLF piece. An empty
    // text has no line at all; one that ends a line has an empty last line.
    void AddText(std::u16string_view text) {
        if (text.empty()) {
            return;
        }
        // Two pieces a line; tool output's lines are seldom shorter than this, so a chunk's pieces
        // mostly fit in one allocation.
        m_vecPieces.reserve(m_vecPieces.size() + text.size() / 32 + 2);
        std::size_t nStart = 0;
        for (;;) {
            const std::size_t nLf = platform::FindUnit(text, u'\n', nStart);
            if (nLf == std::u16string_view::npos) {
                AddLine(text.substr(nStart));
                return;
            }
            const std::size_t nEnd = nLf > nStart && text[nLf - 1] == u'\r' ? nLf - 1 : nLf;
            AddLine(text.substr(nStart, nEnd - nStart));
            Add(kCrLf);
            nStart = nLf + 1;
        }
    }

    std::span<const std::u16string_view> Pieces() const { return m_vecPieces; }
    std::size_t Units() const { return m_nUnits; }

  private:
    std::vector<std::u16string_view> m_vecPieces;
    // Pieces already taken keep their place; an empty list, the usual case, allocates nothing.
    std::forward_list<std::u16string> m_listOwned;
    std::size_t m_nUnits = 0;
};

// In the log too, so the window shows it; on standard error, so an unattended run's caller sees it.
void ReportStepLogError(const wchar_t* pszWhat, const std::wstring& strPath, int nError) {
    if (nError == 0) {
        return;
    }
    const std::wstring strText = L"Fail to " + std::wstring(pszWhat) + L" the step log " + strPath + L": " +
                                 platform::DecodeLocale(std::generic_category().message(nError)) + L"!";
    const std::string strLine = platform::EncodeLocale(strText) + "\n";
    std::fwrite(strLine.data(), 1, strLine.size(), stderr);
    std::fflush(stderr);
    CLog::Write(strText, 2);
}

// Whether the text stops inside a line after these pieces; bMidLine: whether it did before them.
bool EndsMidLine(std::span<const std::u16string_view> pieces, bool bMidLine) {
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (!it->empty()) {
            return it->back() != u'\n';
        }
    }
    return bMidLine;
}

// A line end, then the pieces.
std::vector<std::u16string_view> AfterLineEnd(std::span<const std::u16string_view> pieces) {
    std::vector<std::u16string_view> vecPieces{kCrLf};
    vecPieces.insert(vecPieces.end(), pieces.begin(), pieces.end());
    return vecPieces;
}

// bOwnLine: a log line of the program, which begins a line of its own and is on disk at once.
void EmitBatch(const PieceBatch& batch, int nType, bool bToWindow, bool bOwnLine) {
    IOutputSink* pSink = g_pOutputSink.load();
    if (pSink == nullptr || batch.Pieces().empty()) {
        return;
    }
    int nWriteError = 0;
    std::wstring strPath;
    {
        std::lock_guard<std::mutex> lock(g_emitLock);
        if (s_pFile != nullptr && batch.Units() > 0) {
            s_pFile->Append(bOwnLine && s_bFileMidLine ? AfterLineEnd(batch.Pieces()) : batch.Pieces(),
                            bOwnLine);
            s_bFileMidLine = EndsMidLine(batch.Pieces(), s_bFileMidLine);
            nWriteError = s_pFile->TakeWriteError();
            strPath = nWriteError != 0 ? s_pFile->Path() : std::wstring();
        }
        if (bToWindow) {
            pSink->OnOutputPieces(
                bOwnLine && s_bWindowMidLine ? AfterLineEnd(batch.Pieces()) : batch.Pieces(), nType);
            s_bWindowMidLine = EndsMidLine(batch.Pieces(), s_bWindowMidLine);
        }
    }
    if (bToWindow) {
        pSink->FinishOutput();
    }
    ReportStepLogError(L"write", strPath, nWriteError);
}

// Called with g_openCloseLock held. Once the writer is taken out, calls reach the window only; what it
// holds already is written before the file is closed.
void CloseStepLog() {
    std::unique_ptr<StepLogWriter> pFile;
    {
        std::lock_guard<std::mutex> lock(g_emitLock);
        pFile.reset(std::exchange(s_pFile, nullptr));
    }
    if (!pFile) {
        return;
    }
    pFile->Close();
    ReportStepLogError(L"write", pFile->Path(), pFile->TakeWriteError());
}

}  // namespace

CLog::~CLog() {
    std::lock_guard<std::mutex> openClose(g_openCloseLock);
    CloseStepLog();
}

void CLog::SetOutputSink(IOutputSink* pSink) {
    std::lock_guard<std::mutex> lock(g_emitLock);
    g_pOutputSink.store(pSink);
    s_bWindowMidLine = false;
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
        batch.Add(batch.Own(ToUtf16(L"[log]" + now.FormatDateTime() + L" ")));
    }
    // The program's own lines are few: they take the one form of text here, once.
    batch.AddText(batch.Own(ToUtf16(strText)));
    if (bNewLine) {
        batch.Add(kCrLf);
    }
    // A stamped entry is a log line of the program.
    EmitBatch(batch, nType, bToWindow, bStamp);
}

void CLog::WriteLines(const UltraCArray_T<std::wstring>& arrLines, int nType, bool bToWindow) {
    if (GetOutputSink() == nullptr) {
        return;
    }
    PieceBatch batch;
    for (int i = 0; i < arrLines.GetSize(); ++i) {
        batch.AddLine(batch.Own(ToUtf16(arrLines[i])));
        if (i + 1 < arrLines.GetSize()) {
            batch.Add(kCrLf);
        }
    }
    EmitBatch(batch, nType, bToWindow, false);
}

void CLog::WriteLine(const std::wstring& strLine, int nType, bool bToWindow) {
    if (GetOutputSink() == nullptr) {
        return;
    }
    PieceBatch batch;
    batch.AddLine(batch.Own(ToUtf16(strLine)));
    EmitBatch(batch, nType, bToWindow, false);
}

void CLog::StartToolOutput() {
    std::lock_guard<std::mutex> lock(g_toolLock);
    g_toolStream.Reset();
}

void CLog::WriteToolOutput(std::string_view strChunk, bool bToWindow) {
    if (!s_bEchoOutput.load()) {
        return;
    }
    std::u16string strText;
    {
        std::lock_guard<std::mutex> lock(g_toolLock);
        g_toolStream.Feed(strChunk, strText);
    }
    PieceBatch batch;
    batch.AddText(strText);
    EmitBatch(batch, 0, bToWindow, false);
}

void CLog::EndToolOutput(bool bToWindow) {
    std::u16string strText;
    {
        std::lock_guard<std::mutex> lock(g_toolLock);
        strText = g_toolStream.End();
    }
    if (!s_bEchoOutput.load()) {
        return;
    }
    PieceBatch batch;
    batch.AddText(strText);
    EmitBatch(batch, 0, bToWindow, false);
}

int CLog::Open(const std::wstring& strPath) {
    const int nDirError = CreateDirForPath(strPath) ? 0 : errno;
    std::lock_guard<std::mutex> openClose(g_openCloseLock);
    CloseStepLog();
    // "e": the step log must not leak into the build's child processes.
    std::FILE* pFile = std::fopen(platform::ToFsPath(strPath).c_str(), "wbe");
    if (pFile == nullptr) {
        // A folder that could not be made says why better than the file that is then missing.
        const int nError = errno == ENOENT && nDirError != 0 ? nDirError : errno;
        return nError != 0 ? nError : EIO;
    }
    auto* pWriter = new StepLogWriter(pFile, strPath);
    const int nError = pWriter->TakeWriteError();  // of the byte-order mark
    {
        std::lock_guard<std::mutex> lock(g_emitLock);
        s_pFile = pWriter;
        s_bFileMidLine = false;
    }
    ReportStepLogError(L"write", strPath, nError);
    return 0;
}

void CLog::TellOpenError(const std::wstring& strPath, int nError) {
    ReportStepLogError(L"open", strPath, nError);
}

void CLog::Close() {
    std::lock_guard<std::mutex> openClose(g_openCloseLock);
    CloseStepLog();
}

bool CLog::IsOpen() {
    std::lock_guard<std::mutex> lock(g_emitLock);
    return s_pFile != nullptr;
}
