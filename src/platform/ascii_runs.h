#pragma once
// Plain ASCII is nearly all of a build's output. These helpers find and convert it a block at a time:
// a fixed-size inner loop is what the compiler turns into vector code at -O2, a loop over a length it
// cannot know is left a character at a time. Outputs never overlap inputs (__restrict): without that
// promise the stores stay scalar.
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Bytes below 0x80 to wide characters.
inline void WidenAscii(const unsigned char* __restrict pData, std::size_t nSize, wchar_t* __restrict pOut) {
    std::size_t i = 0;
    for (; i + kAsciiBlock <= nSize; i += kAsciiBlock) {
        for (std::size_t k = 0; k < kAsciiBlock; ++k) {
            pOut[i + k] = static_cast<wchar_t>(pData[i + k]);
        }
    }
    for (; i < nSize; ++i) {
        pOut[i] = static_cast<wchar_t>(pData[i]);
    }
}

// Writes the leading characters of the basic plane as UTF-16LE (two bytes each) and returns how many
// it wrote: all of them, or up to the first character beyond the plane.
inline std::size_t BasicPlaneToUtf16Le(const wchar_t* __restrict pText, std::size_t nSize,
                                       char* __restrict pOut) {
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
            const auto nUnit = static_cast<std::uint32_t>(pText[i + k]);
            pOut[2 * (i + k)] = static_cast<char>(nUnit & 0xFF);
            pOut[2 * (i + k) + 1] = static_cast<char>((nUnit >> 8) & 0xFF);
        }
    }
    for (; i < nSize && static_cast<std::uint32_t>(pText[i]) < 0x10000; ++i) {
        pOut[2 * i] = static_cast<char>(pText[i] & 0xFF);
        pOut[2 * i + 1] = static_cast<char>((pText[i] >> 8) & 0xFF);
    }
    return i;
}

// Writes the leading characters of the basic plane as UTF-16 code units and returns how many it
// wrote: all of them, or up to the first character beyond the plane.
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

// Narrows the leading ASCII characters other than CR to bytes and returns how many it narrowed: all
// of them, or up to the first CR or character from 0x80 on. For wide text and for UTF-16 units.
template <class CharT>
inline std::size_t PlainAsciiToBytes(const CharT* __restrict pText, std::size_t nSize, char* __restrict pOut) {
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
    for (; i < nSize && static_cast<std::uint32_t>(pText[i]) < 0x80 && pText[i] != '\r'; ++i) {
        pOut[i] = static_cast<char>(pText[i]);
    }
    return i;
}

}  // namespace platform
