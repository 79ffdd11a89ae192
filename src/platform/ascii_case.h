#pragma once
// The comparisons "ignoring case" of settings names and words (YES, NO, NONE, menu texts): ASCII
// letters only, whatever the locale.
#include <string>
#include <string_view>

inline wchar_t AsciiToLower(wchar_t ch) {
    return (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

inline bool EqualsIgnoringAsciiCase(std::wstring_view strA, std::wstring_view strB) {
    if (strA.size() != strB.size()) {
        return false;
    }
    for (std::size_t i = 0; i < strA.size(); ++i) {
        if (AsciiToLower(strA[i]) != AsciiToLower(strB[i])) {
            return false;
        }
    }
    return true;
}

inline std::wstring AsciiLowerCopy(std::wstring str) {
    for (auto& ch : str) {
        ch = AsciiToLower(ch);
    }
    return str;
}
