/*
 * Converts the log's UTF-16 text to UTF-8 for standard output and passes it to a queued writer
 * that runs on its own thread. Write converts into a local buffer and hands it on at a flush or
 * once a block has built up; Flush also waits for the writer to drain, and Finish drains it and
 * then abandons it. Without a writer, from fd < 0 or after a move, every call does nothing.
 */
#include "core/stdout_echo.h"

#include <cstring>
#include <utility>

#include "platform/ascii_runs.h"
#include "platform/queued_writer.h"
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
    // The buffer grows by one byte per unit, enough for ASCII and CR handling; nOut counts the
    // bytes filled and the last resize trims the rest.
    std::size_t nOut = strOut.size();
    strOut.resize(nOut + strText.size());
    std::size_t i = 0;
    for (;;) {
        // Example: for "ab\r\n" the run is "ab", then CR LF becomes one LF, giving "ab\n".
        const std::size_t nRun =
            platform::PlainAsciiToBytes(strText.data() + i, strText.size() - i, strOut.data() + nOut);
        i += nRun;
        nOut += nRun;
        if (i == strText.size()) {
            break;
        }
        if (strText[i] == u'\r') {
            // A CR not followed by LF in this same text is kept as it is.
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

StdoutEcho::StdoutEcho(int fd)
    : m_pWriter(fd >= 0 ? std::make_unique<platform::QueuedWriter>(fd, kRoomBytes) : nullptr) {}

StdoutEcho::~StdoutEcho() {
    Finish();
}

StdoutEcho::StdoutEcho(StdoutEcho&& other) noexcept = default;

// The current writer is finished first so its held bytes get their chance before it is replaced;
// self-assignment is skipped because Finish would end the writer still in use.
StdoutEcho& StdoutEcho::operator=(StdoutEcho&& other) noexcept {
    if (this != &other) {
        Finish();
        m_pWriter = std::move(other.m_pWriter);
        m_strBytes = std::move(other.m_strBytes);
    }
    return *this;
}

void StdoutEcho::Write(std::u16string_view strText, bool bFlush) {
    if (!m_pWriter || (strText.size() == 1 && strText[0] == u'\r')) {
        return;
    }
    AppendEcho(strText, m_strBytes);
    // Without bFlush, text gathers until kBlockBytes are held, so a flood reaches the writer in
    // few large blocks.
    if (bFlush || m_strBytes.size() >= kBlockBytes) {
        HandOver();
    }
}

void StdoutEcho::HandOver() {
    if (m_pWriter && !m_strBytes.empty()) {
        m_pWriter->Put(std::exchange(m_strBytes, std::string()));
    }
}

void StdoutEcho::Flush() {
    HandOver();
    if (m_pWriter) {
        m_pWriter->Drain(kStallBound);
    }
}

void StdoutEcho::WaitForRoom() {
    if (m_pWriter) {
        m_pWriter->WaitForRoom();
    }
}

void StdoutEcho::ReleaseWaiters() {
    if (m_pWriter) {
        m_pWriter->ReleaseWaiters();
    }
}

void StdoutEcho::Finish() {
    // Flushing first gives the held bytes their kStallBound chance before Abandon ends the writer.
    Flush();
    if (m_pWriter) {
        m_pWriter->Abandon();
    }
}
