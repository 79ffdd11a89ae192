/*
 * Decides whether a settings file's bytes are text that can be rewritten in their encoding, and
 * words the refusal when they are not. NotTextReason checks byte-order marks first and NUL bytes
 * after; CheckSettingsFileText reads the file, asks it, and wraps any reason with the file's name
 * and the encodings to save it in.
 */
#include "core/settings_text.h"

#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace {

constexpr std::string_view kUtf32LeBom("\xFF\xFE\0\0", 4);
constexpr std::string_view kUtf32BeBom("\0\0\xFE\xFF", 4);
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Only whole two-byte units are checked; the offset adds the mark's length back, so it counts from
// the start of the file.
std::wstring NulInUtf16(std::string_view body) {
    for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
        if (body[i] == '\0' && body[i + 1] == '\0') {
            return L"a NUL character at offset " + std::to_wstring(i + kUtf16LeBom.size());
        }
    }
    return std::wstring();
}

}  // namespace

std::wstring NotTextReason(std::string_view bytes, bool bUtf16LeAllowed) {
    // UTF-32 marks come first because the UTF-32LE mark begins with the UTF-16LE one.
    if (bytes.starts_with(kUtf32LeBom) || bytes.starts_with(kUtf32BeBom)) {
        return L"a UTF-32 byte-order mark";
    }
    if (bytes.starts_with(kUtf16LeBom) && bUtf16LeAllowed) {
        return NulInUtf16(bytes.substr(kUtf16LeBom.size()));
    }
    if (bytes.starts_with(kUtf16LeBom) || bytes.starts_with(kUtf16BeBom)) {
        return L"a UTF-16 byte-order mark";
    }
    // Example: bytes "ab\0c" give "a NUL byte at offset 2".
    const std::size_t nNul = bytes.find('\0');
    return nNul == std::string_view::npos ? std::wstring() : L"a NUL byte at offset " + std::to_wstring(nNul);
}

std::wstring CheckSettingsFileText(const std::wstring& strPath, bool bUtf16LeAllowed) {
    std::string bytes;
    if (!platform::ReadWholeFile(platform::ToFsPath(strPath), bytes)) {
        return std::wstring();
    }
    const std::wstring strWhy = NotTextReason(bytes, bUtf16LeAllowed);
    if (strWhy.empty()) {
        return std::wstring();
    }
    return L"Cannot use " + strPath + L": not text in its encoding (" + strWhy +
           L")!\nIt was left as it is: save it as " +
           (bUtf16LeAllowed ? L"GBK or UTF-8 text (or UTF-16LE with its byte-order mark)"
                            : L"GBK text (or UTF-8 with a byte-order mark)") +
           L" and start again.";
}
