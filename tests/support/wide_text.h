#pragma once
// UTF-16 pieces of the log as wide text, for comparing them with wide literals: a surrogate pair
// becomes its character, anything else stays the unit it is.
#include <string>
#include <string_view>

namespace testsupport {

inline std::wstring WideOf(std::u16string_view text) {
    std::wstring strOut;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t nUnit = text[i];
        const bool bPair = nUnit >= 0xD800 && nUnit < 0xDC00 && i + 1 < text.size() &&
                           text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (!bPair) {
            strOut += static_cast<wchar_t>(nUnit);
            continue;
        }
        strOut += static_cast<wchar_t>(0x10000 + ((nUnit - 0xD800) << 10) + (text[++i] - 0xDC00));
    }
    return strOut;
}

}  // namespace testsupport
