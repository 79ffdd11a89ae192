/*
 * Parses ini bytes into lines, each kept with its own line end, in an encoding taken from a
 * byte-order mark or else from the content, and serializes them back in that encoding. GetValue
 * and SetValue find a section by scanning for headers, and then a key within that section's line
 * range. Both compare names ignoring ASCII case and take the first match. The profile functions
 * read the whole file and parse it. A write then changes one line and replaces the file
 * atomically.
 */
#include "platform/ini_profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace platform {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// These are the blanks Trim strips; LF is not among them, because lines are already split on it
// before any trimming.
bool IsBlank(wchar_t ch) {
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\v' || ch == L'\f';
}

std::wstring_view Trim(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool HoldsLineBreak(std::wstring_view text) {
    return text.find_first_of(L"\r\n") != std::wstring_view::npos;
}

// A section header "[name]" gives its trimmed name; a header without "]" takes the rest of the line.
bool ParseSectionHeader(std::wstring_view line, std::wstring_view& name) {
    line = Trim(line);
    if (line.empty() || line.front() != L'[') {
        return false;
    }
    line.remove_prefix(1);
    const auto close = line.find(L']');
    // Example: "  [ Build  ] ; x" gives "Build", and "[Build" with no bracket also gives "Build".
    name = Trim(close == std::wstring_view::npos ? line : line.substr(0, close));
    return true;
}

// "name=value" outside comments; a line without "=" holds no key.
bool ParseKeyLine(std::wstring_view line, std::wstring_view& name, std::wstring_view& value) {
    const std::wstring_view trimmed = Trim(line);
    // A comment or a header line is never a key, even when it holds "=".
    if (trimmed.empty() || trimmed.front() == L';' || trimmed.front() == L'[') {
        return false;
    }
    // The search runs in the untrimmed line, so the value keeps its surrounding blanks until
    // ProfileValue trims them.
    const auto equals = line.find(L'=');
    if (equals == std::wstring_view::npos) {
        return false;
    }
    name = Trim(line.substr(0, equals));
    value = line.substr(equals + 1);
    return true;
}

// What the profile functions hand back: trimmed, one pair of matching quotes removed, then cut.
std::wstring ProfileValue(std::wstring_view raw) {
    // Example: raw ' "a b" ' trims to "a b" in quotes and loses the quotes; 'x keeps its lone
    // quote because the two ends differ.
    std::wstring_view value = Trim(raw);
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    // The cut comes after unquoting, so up to 259 characters of content survive.
    return std::wstring(value.substr(0, kProfileValueMax));
}

std::wstring DecodeUtf16Le(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    const auto unit = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    // An odd trailing byte never reaches this loop, because Parse sets it aside first.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t first = unit(i);
        // A high surrogate followed by a low one combines into one character: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (first >= 0xD800 && first <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t second = unit(i + 2);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00)));
                i += 2;
                continue;
            }
        }
        // An unpaired surrogate stays a lone unit and is written back as it was.
        out.push_back(static_cast<wchar_t>(first));
    }
    return out;
}

bool EncodeUtf16Le(std::wstring_view text, std::string& out) {
    const auto put = [&out](char32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (const wchar_t ch : text) {
        const auto cp = static_cast<char32_t>(ch);
        // No UTF-16 form exists beyond U+10FFFF, so Serialize fails for such a character.
        if (cp > 0x10FFFF) {
            return false;
        }
        // Example: 0x1F600 - 0x10000 = 0xF600 splits into 0xD800 + 0x3D and 0xDC00 + 0x200. Lone
        // surrogates are below 0x10000 and go back as single units.
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return true;
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

// Pure ASCII reads the same either way and stays CP936, the encoding of the program's own files.
bool ReadsAsUtf8(std::string_view bytes) {
    const bool bAscii = std::all_of(bytes.begin(), bytes.end(), [](char ch) { return (ch & 0x80) == 0; });
    return !bAscii && IsValidUtf8(bytes);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument doc;
    std::wstring text;
    if (bytes.starts_with(kUtf16LeBom)) {
        doc.m_eEncoding = IniEncoding::Utf16LeBom;
        std::string_view body = bytes.substr(kUtf16LeBom.size());
        // An odd byte count leaves one byte that no unit can hold. It is kept aside and appended
        // again by Serialize, so the file survives a round trip.
        if (body.size() % 2 != 0) {
            doc.m_strTrailingByte = std::string(body.substr(body.size() - 1));
            body.remove_suffix(1);
        }
        text = DecodeUtf16Le(body);
    } else if (bytes.starts_with(kUtf8Bom)) {
        doc.m_eEncoding = IniEncoding::Utf8Bom;
        text = DecodeUtf8(bytes.substr(kUtf8Bom.size()));
    } else if (ReadsAsUtf8(bytes)) {
        doc.m_eEncoding = IniEncoding::Utf8;
        text = DecodeUtf8(bytes);
    } else {
        text = DecodeCp936(bytes);
    }
    std::size_t start = 0;
    // Lines are split on LF only, and a CR just before it becomes part of the line end, so each
    // line keeps its own ending. Example: "a\r\nb" gives ("a", "\r\n") and ("b", ""); empty text
    // gives no lines.
    while (start < text.size()) {
        const auto newline = text.find(L'\n', start);
        Line line;
        if (newline == std::wstring::npos) {
            line.text = text.substr(start);
            start = text.size();
        } else {
            // The newline > start test keeps newline - 1 inside this line; on an empty first line
            // it would otherwise wrap around.
            const bool bCrLf = newline > start && text[newline - 1] == L'\r';
            line.text = text.substr(start, newline - start - (bCrLf ? 1 : 0));
            line.end = bCrLf ? L"\r\n" : L"\n";
            start = newline + 1;
        }
        doc.m_vecLines.push_back(std::move(line));
    }
    return doc;
}

bool IniDocument::Serialize(std::string& out) const {
    std::wstring text;
    for (const Line& line : m_vecLines) {
        text += line.text;
        text += line.end;
    }
    std::string body;
    switch (m_eEncoding) {
        case IniEncoding::Utf16LeBom:
            if (!EncodeUtf16Le(text, body)) {
                return false;
            }
            // The odd byte kept by Parse goes back after the body.
            out = std::string(kUtf16LeBom) + body + m_strTrailingByte;
            return true;
        case IniEncoding::Utf8Bom:
            out = std::string(kUtf8Bom) + EncodeUtf8(text);
            return true;
        case IniEncoding::Utf8:
            out = EncodeUtf8(text);
            return true;
        case IniEncoding::Cp936:
            if (!EncodeCp936(text, body)) {
                return false;
            }
            out = std::move(body);
            // CP936 bytes that happen to form non-ASCII UTF-8 would be decoded as UTF-8 on the
            // next Parse and change meaning. The text is therefore written as UTF-8 instead, but
            // only when that encoding is itself valid UTF-8.
            if (ReadsAsUtf8(out)) {
                std::string utf8 = EncodeUtf8(text);
                if (IsValidUtf8(utf8)) {
                    out = std::move(utf8);
                }
            }
            return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

// Returns the line after the first matching header and sets endLine to the next header or the
// document's end. Example: the lines [A], x=1, [B] give 1 and endLine 2 for section "a". Later
// headers with the same name are never searched.
std::size_t IniDocument::FindSection(std::wstring_view section, std::size_t& endLine) const {
    section = Trim(section);
    for (std::size_t i = 0; i < m_vecLines.size(); ++i) {
        std::wstring_view name;
        if (!ParseSectionHeader(m_vecLines[i].text, name) || !EqualsIgnoringAsciiCase(name, section)) {
            continue;
        }
        endLine = i + 1;
        std::wstring_view next;
        while (endLine < m_vecLines.size() && !ParseSectionHeader(m_vecLines[endLine].text, next)) {
            ++endLine;
        }
        return i + 1;
    }
    return std::wstring::npos;
}

// The first matching key line in [begin, end) wins.
std::size_t IniDocument::FindKey(std::size_t begin, std::size_t end, std::wstring_view key) const {
    key = Trim(key);
    for (std::size_t i = begin; i < end; ++i) {
        std::wstring_view name;
        std::wstring_view value;
        if (ParseKeyLine(m_vecLines[i].text, name, value) && EqualsIgnoringAsciiCase(name, key)) {
            return i;
        }
    }
    return std::wstring::npos;
}

// The first line end already in the document is used, so added lines match the file's style. A
// document with no line end at all gets CRLF.
std::wstring IniDocument::NewLineEnd() const {
    for (const Line& line : m_vecLines) {
        if (!line.end.empty()) {
            return line.end;
        }
    }
    return L"\r\n";
}

bool IniDocument::GetValue(std::wstring_view section, std::wstring_view key, std::wstring& value) const {
    std::size_t end = 0;
    const std::size_t begin = FindSection(section, end);
    // An empty key, once trimmed, is refused here; otherwise a line such as "=x", whose name is
    // empty, could match it.
    if (begin == std::wstring::npos || Trim(key).empty()) {
        return false;
    }
    const std::size_t index = FindKey(begin, end, key);
    if (index == std::wstring::npos) {
        return false;
    }
    std::wstring_view name;
    std::wstring_view raw;
    // The line is already known to parse, so the result is not checked.
    ParseKeyLine(m_vecLines[index].text, name, raw);
    value = ProfileValue(raw);
    return true;
}

bool IniDocument::SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
    // The check runs before trimming, so a section or key ending in CR is refused rather than
    // quietly trimmed. A break in any of the three texts would split the written line in two.
    if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value)) {
        return false;
    }
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty()) {
        return false;
    }
    const std::wstring strEnd = NewLineEnd();
    std::size_t end = 0;
    const std::size_t begin = FindSection(section, end);
    if (begin != std::wstring::npos) {
        const std::size_t index = FindKey(begin, end, key);
        if (index != std::wstring::npos) {
            std::wstring_view name;
            std::wstring_view raw;
            ParseKeyLine(m_vecLines[index].text, name, raw);
            // Keeps the old name's spelling, including its case and inner spaces. It drops the
            // blanks around the name and everything after "=".
            m_vecLines[index].text = std::wstring(name) + L"=" + std::wstring(value);
            return true;
        }
        // After the section's last non-blank line, so blank lines before the next header stay there.
        std::size_t insertAt = begin;
        for (std::size_t i = begin; i < end; ++i) {
            if (!Trim(m_vecLines[i].text).empty()) {
                insertAt = i + 1;
            }
        }
        // insertAt is at least begin, so insertAt - 1 is either the header or the section's last
        // non-blank line. If that line is the document's last one without an end, it gets one, so
        // the new key does not join it.
        if (m_vecLines[insertAt - 1].end.empty()) {
            m_vecLines[insertAt - 1].end = strEnd;
        }
        m_vecLines.insert(m_vecLines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                          Line{std::wstring(key) + L"=" + std::wstring(value), strEnd});
        return true;
    }
    // A last line without an end gets one first, so the new header starts on its own line.
    if (!m_vecLines.empty() && m_vecLines.back().end.empty()) {
        m_vecLines.back().end = strEnd;
    }
    // Example: an empty document becomes "[S]\r\n" followed by "k=v\r\n".
    m_vecLines.push_back(Line{L"[" + std::wstring(section) + L"]", strEnd});
    m_vecLines.push_back(Line{std::wstring(key) + L"=" + std::wstring(value), strEnd});
    return true;
}

std::wstring GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                     std::wstring_view defaultValue, const std::string& path) {
    std::string bytes;
    std::wstring value;
    // A file that cannot be read is treated like a missing one, so the default comes back.
    if (ReadWholeFile(path, bytes) && IniDocument::Parse(bytes).GetValue(section, key, value)) {
        return value;
    }
    // Only trailing spaces are removed from the default: tabs, leading blanks and quotes stay.
    while (!defaultValue.empty() && defaultValue.back() == L' ') {
        defaultValue.remove_suffix(1);
    }
    return std::wstring(defaultValue.substr(0, kProfileValueMax));
}

bool WritePrivateProfileString(std::wstring_view section, std::wstring_view key, std::wstring_view value,
                               const std::string& path, std::string* error) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error)) {
        // Only a file that is not there may start empty; one that cannot be read must stay as it is.
        if (FileExists(path)) {
            return false;
        }
        // A missing file starts empty, so it parses as CP936 with no lines.
        bytes.clear();
    }
    IniDocument doc = IniDocument::Parse(bytes);
    if (!doc.SetValue(section, key, value)) {
        SetError(error, "refused an empty name or a line break in the value for " + path);
        return false;
    }
    std::string out;
    if (!doc.Serialize(out)) {
        SetError(error, "a character cannot be written in the encoding of " + path);
        return false;
    }
    // Reached only once the whole new content is ready, so every refusal above leaves the file as
    // it was.
    return ReplaceFileAtomically(path, out, error);
}

}  // namespace platform
