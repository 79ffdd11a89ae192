#pragma once
// The text rules of the settings files, written out here on their own: the fuzz targets judge the
// library by the format, never by the library's own helpers, so a fault in a helper shows.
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

}  // namespace textrules
