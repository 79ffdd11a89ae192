#pragma once
// Plain ASCII is nearly all of a build's output. These helpers find and convert it a block at a time:
// a fixed-size inner loop is what the compiler turns into vector code at -O2, a loop over a length it
// cannot know is left a character at a time. Outputs never overlap inputs (__restrict): without that
// promise the stores stay scalar.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

constexpr std::size_t kAsciiBlock = 16;

// Length of the leading run of bytes below 0x80.
inline std::size_t AsciiPrefixLength(const unsigned char* pData, std::size_t nSize) {
    std::size_t i = 0;
    for (; i + 8 <= nSize; i += 8) {
        std::uint64_t nWord;
        std::memcpy(&nWord, pData + i, 8);
        if ((nWord & 0x8080808080808080ull) != 0) {
            break;
        }
    }
    while (i < nSize && pData[i] < 0x80) {
        ++i;
    }
    return i;
}

// Where the first nUnit at or after nFrom lies, or npos. Looks at a block at a time: the standard
// find for UTF-16 goes a unit at a time, where the one for wide text has a vector routine.
inline std::size_t FindUnit(std::u16string_view text, char16_t nUnit, std::size_t nFrom) {
    const char16_t* pText = text.data();
    std::size_t i = nFrom;
    for (; i + kAsciiBlock <= text.size(); i += kAsciiBlock) {
        std::uint32_t nHits = 0;
        for (std::size_t k = 0; k < kAsciiBlock; ++k) {
            nHits |= static_cast<std::uint32_t>(pText[i + k] == nUnit);
        }
        if (nHits != 0) {
            break;
        }
    }
    for (; i < text.size(); ++i) {
        if (pText[i] == nUnit) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

// True when the units at nAt and nAt + 1 are a surrogate pair: one character beyond the basic plane.
inline bool IsSurrogatePairAt(std::u16string_view text, std::size_t nAt) {
    return nAt + 1 < text.size() && text[nAt] >= 0xD800 && text[nAt] < 0xDC00 && text[nAt + 1] >= 0xDC00 &&
           text[nAt + 1] < 0xE000;
}

// The character a surrogate pair stands for.
inline char32_t CharOfSurrogatePair(char16_t nHigh, char16_t nLow) {
    return 0x10000 + ((static_cast<char32_t>(nHigh) - 0xD800) << 10) + (static_cast<char32_t>(nLow) - 0xDC00);
}

// How many of the leading units make up at most nChars characters: a surrogate pair is one character
// and is never split.
inline std::size_t Utf16UnitsOfChars(std::u16string_view text, std::size_t nChars) {
    if (text.size() <= nChars) {
        return text.size();
    }
    std::size_t nUnits = 0;
    for (std::size_t n = 0; n < nChars && nUnits < text.size(); ++n) {
        nUnits += IsSurrogatePairAt(text, nUnits) ? 2 : 1;
    }
    return nUnits;
}

// Bytes below 0x80 to wide characters or UTF-16 units.
template <class CharT>
inline void WidenAscii(const unsigned char* __restrict pData, std::size_t nSize, CharT* __restrict pOut) {
    std::size_t i = 0;
    for (; i + kAsciiBlock <= nSize; i += kAsciiBlock) {
        for (std::size_t k = 0; k < kAsciiBlock; ++k) {
            pOut[i + k] = static_cast<CharT>(pData[i + k]);
        }
    }
    for (; i < nSize; ++i) {
        pOut[i] = static_cast<CharT>(pData[i]);
    }
}

// Writes the leading characters of the basic plane as UTF-16 units and returns how many it wrote: all
// of them, or up to the first character beyond the plane.
inline std::size_t BasicPlaneToUtf16(const wchar_t* __restrict pText, std::size_t nSize,
                                     char16_t* __restrict pOut) {
    std::size_t i = 0;
    for (; i + kAsciiBlock <= nSize; i += kAsciiBlock) {
        std::uint32_t nHigh = 0;
        for (std::size_t k = 0; k < kAsciiBlock; ++k) {
            nHigh |= static_cast<std::uint32_t>(pText[i + k]) >> 16;
        }
        if (nHigh != 0) {
            break;
        }
        for (std::size_t k = 0; k < kAsciiBlock; ++k) {
            pOut[i + k] = static_cast<char16_t>(pText[i + k]);
        }
    }
    for (; i < nSize && static_cast<std::uint32_t>(pText[i]) < 0x10000; ++i) {
        pOut[i] = static_cast<char16_t>(pText[i]);
    }
    return i;
}

// Wide text appended to out as UTF-16 units. A character beyond the basic plane becomes a surrogate
// pair, one beyond Unicode U+FFFD; any other character, a lone surrogate (the escape of an invalid
// byte) included, is carried over as it is. The basic plane goes in bulk, the rest one character at a
// time.
inline void AppendUtf16(std::wstring_view text, std::u16string& out) {
    std::size_t nOut = out.size();
    out.resize(nOut + text.size());
    std::size_t nPos = 0;
    for (;;) {
        const std::size_t nRun = BasicPlaneToUtf16(text.data() + nPos, text.size() - nPos, out.data() + nOut);
        nPos += nRun;
        nOut += nRun;
        if (nPos == text.size()) {
            return;
        }
        const auto cp = static_cast<std::uint32_t>(text[nPos++]);
        if (cp > 0x10FFFF) {
            out[nOut++] = 0xFFFD;
            continue;
        }
        out.resize(out.size() + 1);  // a pair takes one unit more than the character was given
        out[nOut++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out[nOut++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

// Narrows the leading ASCII units other than CR to bytes and returns how many it narrowed: all of
// them, or up to the first CR or unit from 0x80 on.
inline std::size_t PlainAsciiToBytes(const char16_t* __restrict pText, std::size_t nSize,
                                     char* __restrict pOut) {
    std::size_t i = 0;
    for (; i + kAsciiBlock <= nSize; i += kAsciiBlock) {
        std::uint32_t nBits = 0;
        std::uint32_t nCr = 0;
        for (std::size_t k = 0; k < kAsciiBlock; ++k) {
            const auto ch = static_cast<std::uint32_t>(pText[i + k]);
            nBits |= ch;
            nCr |= static_cast<std::uint32_t>(ch == '\r');
        }
        if (nBits >= 0x80 || nCr != 0) {
            break;
        }
        for (std::size_t k = 0; k < kAsciiBlock; ++k) {
            pOut[i + k] = static_cast<char>(pText[i + k]);
        }
    }
    for (; i < nSize && pText[i] < 0x80 && pText[i] != u'\r'; ++i) {
        pOut[i] = static_cast<char>(pText[i]);
    }
    return i;
}

}  // namespace platform
