#pragma once
// The text rules of the settings files, written out here on their own: the fuzz targets judge the
// library by the format, never by the library's own helpers, so a fault in a helper shows.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textrules {

inline void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Characters with the Unicode White_Space property.
inline bool IsBlank(wchar_t ch) {
    constexpr std::wstring_view kSingles = L" \u0085\u00A0\u1680\u2028\u2029\u202F\u205F\u3000";
    return (ch >= 0x09 && ch <= 0x0D) || (ch >= 0x2000 && ch <= 0x200A) || kSingles.find(ch) != kSingles.npos;
}

inline std::wstring Trim(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::wstring(text);
}

// The pieces between the delimiters, empty ones included; an empty text has none.
inline std::vector<std::wstring> Cut(std::wstring_view text, wchar_t delimiter) {
    std::vector<std::wstring> pieces;
    if (text.empty()) {
        return pieces;
    }
    std::wstring piece;
    for (const wchar_t ch : text) {
        if (ch == delimiter) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += ch;
        }
    }
    pieces.push_back(piece);
    return pieces;
}

inline wchar_t AsciiUpper(wchar_t ch) {
    return ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - (L'a' - L'A')) : ch;
}

inline bool SameIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

inline bool HasOnlyDecimalDigits(std::wstring_view text) {
    for (const wchar_t ch : text) {
        if (ch < L'0' || ch > L'9') {
            return false;
        }
    }
    return true;
}

// Text up to the first stop character, or all of it.
inline std::wstring_view Before(std::wstring_view text, wchar_t stop) {
    return text.substr(0, text.find(stop));
}

// The line of a key, as make reads ov.cfg and the parser a product configuration: not a "#" comment
// line, and its name is exactly the key. The name is what stands before the line's first separator,
// trimmed, and then without one leading "export" or "override" word and the blanks after it. Where
// the line is the key's, valueStart is where the text after that separator begins.
inline bool IsKeyLine(std::wstring_view line, std::wstring_view key, std::wstring_view separator,
                      std::size_t& valueStart) {
    const std::size_t sep = line.find(separator);
    const std::wstring whole = Trim(line);
    if (sep == std::wstring_view::npos || (!whole.empty() && whole[0] == L'#')) {
        return false;
    }
    std::wstring name = Trim(line.substr(0, sep));
    for (const std::wstring_view word : {std::wstring_view(L"export"), std::wstring_view(L"override")}) {
        const std::wstring_view rest = std::wstring_view(name).substr(std::min(word.size(), name.size()));
        if (std::wstring_view(name).starts_with(word) && !rest.empty() && IsBlank(rest[0])) {
            name = Trim(rest);
            break;
        }
    }
    valueStart = sep + separator.size();
    return name == key;
}

}  // namespace textrules
