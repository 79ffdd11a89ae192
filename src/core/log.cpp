#include "core/log.h"

#include <memory>
#include <mutex>

#include "core/packed_time.h"
#include "core/paths.h"
#include "core/string_utils.h"
#include "platform/text_codec.h"

namespace {

// A line longer than this is broken by an inserted CRLF, so one line never floods the console.
constexpr std::size_t kMaxPieceChars = 360;

std::atomic<IOutputSink*> g_pOutputSink{nullptr};

// Guards CLog::s_pFile. Never held while the sink is called: the sink may block on the UI thread,
// which may itself be writing a log line.
std::mutex g_fileLock;

// The running command's output stream; one command runs at a time.
std::mutex g_decoderLock;
std::unique_ptr<platform::StreamDecoder> g_pDecoder;

std::string ToUtf16Le(const std::wstring& strText) {
    std::string bytes;
    bytes.reserve(strText.size() * 2);
    const auto put = [&bytes](char32_t unit) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (const wchar_t ch : strText) {
        const auto cp = static_cast<char32_t>(ch);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp > 0x10FFFF ? 0xFFFD : cp);
        }
    }
    return bytes;
}

std::wstring NormaliseLineEnds(const std::wstring& strText) {
    std::wstring strLf;
    strLf.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] == L'\r' && i + 1 < strText.size() && strText[i + 1] == L'\n') {
            continue;
        }
        strLf.push_back(strText[i]);
    }
    std::wstring strOut;
    strOut.reserve(strLf.size() + strLf.size() / 8);
    for (const wchar_t ch : strLf) {
        if (ch == L'\n') {
            strOut.push_back(L'\r');
        }
        strOut.push_back(ch);
    }
    return strOut;
}

void FlushFile() {
    std::lock_guard<std::mutex> lock(g_fileLock);
    if (CLog::s_pFile != nullptr) {
        std::fflush(CLog::s_pFile);
    }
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

void CLog::Emit(const std::wstring& strPiece, int nType, bool bToWindow) {
    IOutputSink* pSink = g_pOutputSink.load();
    if (pSink == nullptr) {
        return;
    }
    if (bToWindow) {
        pSink->OnOutputText(strPiece, nType);
    }
    if (strPiece.empty()) {
        return;
    }
    const std::string bytes = ToUtf16Le(strPiece);
    std::lock_guard<std::mutex> lock(g_fileLock);
    if (s_pFile != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), s_pFile);
    }
}

void CLog::Write(const std::wstring& strText, int nType, bool bNewLine, bool bStamp, bool bToWindow) {
    if (GetOutputSink() == nullptr) {
        return;
    }
    if (bStamp) {
        CPackedTime now;
        now.SetNow();
        Emit(L"[log]" + now.FormatDateTime() + L" ", nType, bToWindow);
    }
    CStringArray arrLines;
    SplitString(NormaliseLineEnds(strText), arrLines, s_strCrLf);
    WriteLines(arrLines, nType, bToWindow);
    if (bNewLine) {
        Emit(s_strCrLf, nType, bToWindow);
    }
    FlushFile();
}

void CLog::WriteLines(const UltraCArray_T<std::wstring>& arrLines, int nType, bool bToWindow) {
    if (GetOutputSink() == nullptr) {
        return;
    }
    for (int i = 0; i < arrLines.GetSize(); ++i) {
        WriteLine(arrLines[i], nType, bToWindow);
        if (i + 1 < arrLines.GetSize()) {
            Emit(s_strCrLf, nType, bToWindow);
        }
    }
}

void CLog::WriteLine(const std::wstring& strLine, int nType, bool bToWindow) {
    if (GetOutputSink() == nullptr) {
        return;
    }
    std::size_t nPos = 0;
    do {
        std::wstring strPiece = strLine.substr(nPos, kMaxPieceChars);
        nPos += strPiece.size();
        if (nPos < strLine.size()) {
            strPiece += s_strCrLf;
        }
        Emit(strPiece, nType, bToWindow);
    } while (nPos < strLine.size());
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
    std::lock_guard<std::mutex> lock(g_fileLock);
    if (s_pFile != nullptr) {
        std::fclose(s_pFile);
    }
    // "e": the step log must not leak into the build's child processes.
    s_pFile = std::fopen(platform::ToFsPath(strPath).c_str(), "wbe");
    if (s_pFile != nullptr) {
        std::fwrite("\xFF\xFE", 1, 2, s_pFile);
        std::fflush(s_pFile);
    }
}

void CLog::Close() {
    std::lock_guard<std::mutex> lock(g_fileLock);
    if (s_pFile != nullptr) {
        std::fclose(s_pFile);
        s_pFile = nullptr;
    }
}

bool CLog::IsOpen() {
    std::lock_guard<std::mutex> lock(g_fileLock);
    return s_pFile != nullptr;
}
