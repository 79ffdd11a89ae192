#include "core/stdout_echo.h"

#include <cstring>

#include "platform/ascii_runs.h"
#include "platform/text_codec.h"

namespace {

// The character at nPos, which is moved past it: a surrogate pair is one character.
wchar_t TakeChar(std::u16string_view strText, std::size_t& nPos) {
    if (platform::IsSurrogatePairAt(strText, nPos)) {
        nPos += 2;
        return static_cast<wchar_t>(platform::CharOfSurrogatePair(strText[nPos - 2], strText[nPos - 1]));
    }
    return static_cast<wchar_t>(strText[nPos++]);
}

// One pass: ASCII runs without a CR are narrowed in bulk, CR LF becomes LF, other characters are
// encoded one at a time.
void AppendEcho(std::u16string_view strText, std::string& strOut) {
    std::size_t nOut = strOut.size();
    strOut.resize(nOut + strText.size());
    std::size_t i = 0;
    for (;;) {
        const std::size_t nRun =
            platform::PlainAsciiToBytes(strText.data() + i, strText.size() - i, strOut.data() + nOut);
        i += nRun;
        nOut += nRun;
        if (i == strText.size()) {
            break;
        }
        if (strText[i] == u'\r') {
            const bool bCrLf = i + 1 < strText.size() && strText[i + 1] == u'\n';
            strOut[nOut++] = bCrLf ? '\n' : '\r';
            i += bCrLf ? 2 : 1;
            continue;
        }
        // The character had one unit; its UTF-8 form may take up to three more bytes.
        const wchar_t ch = TakeChar(strText, i);
        const std::string strChar = platform::EncodeUtf8(std::wstring_view(&ch, 1));
        strOut.resize(strOut.size() + strChar.size());
        std::memcpy(strOut.data() + nOut, strChar.data(), strChar.size());
        nOut += strChar.size();
    }
    strOut.resize(nOut);
}

}  // namespace

void StdoutEcho::Write(std::u16string_view strText, bool bFlush) {
    if (m_pFile == nullptr || (strText.size() == 1 && strText[0] == u'\r')) {
        return;
    }
    AppendEcho(strText, m_strBytes);
    if (bFlush) {
        Flush();
    } else if (m_strBytes.size() >= kBufferBytes) {
        WriteOut();
    }
}

// A reader that went away gives EPIPE here (SIGPIPE is ignored); the build goes on.
void StdoutEcho::WriteOut() {
    if (m_pFile != nullptr && !m_strBytes.empty()) {
        std::fwrite(m_strBytes.data(), 1, m_strBytes.size(), m_pFile);
    }
    m_strBytes.clear();
}

void StdoutEcho::Flush() {
    WriteOut();
    if (m_pFile != nullptr) {
        std::fflush(m_pFile);
    }
}
