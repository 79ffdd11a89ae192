/*
 * Plain string helpers over std::wstring and CStringArray: splitting and joining, trimming by a
 * character set or white space, a saturating decimal or hex parser, password-character rules,
 * locale code-page conversions and prefix tests. The functions share no state.
 */
#include "core/string_utils.h"

#include <cstdint>
#include <cstring>
#include <regex>

#include "platform/text_codec.h"

namespace {

bool IsInSet(wchar_t ch, const std::wstring& strChars) {
    // An empty set stands for white space, which is what TrimString's default argument gives.
    return strChars.empty() ? IsWhiteSpace(ch) : strChars.find(ch) != std::wstring::npos;
}

int HexDigitValue(wchar_t ch) {
    if (ch >= L'0' && ch <= L'9') {
        return ch - L'0';
    }
    if (ch >= L'a' && ch <= L'f') {
        return ch - L'a' + 10;
    }
    if (ch >= L'A' && ch <= L'F') {
        return ch - L'A' + 10;
    }
    return -1;
}

bool StartsWithHexPrefix(const std::wstring& str, std::size_t nPos) {
    // Needs two characters from nPos, so a lone "0" or a trailing '0' is not a prefix.
    return nPos + 1 < str.size() && str[nPos] == L'0' && (str[nPos + 1] == L'x' || str[nPos + 1] == L'X');
}

bool IsAsciiSpecial(wchar_t ch) {
    // Printable ASCII that is neither a letter, a digit nor a space.
    return (ch >= 0x21 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) ||
           (ch >= 0x7B && ch <= 0x7E);
}

}  // namespace

bool IsWhiteSpace(wchar_t ch) {
    // Characters outside this list, such as the zero-width space 0x200B, are not white space.
    return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

void SplitString(const std::wstring& strText, CStringArray& arrOut, const std::wstring& strSeparator) {
    arrOut.RemoveAll();
    if (strText.empty() || strSeparator.empty()) {
        return;
    }
    std::size_t nStart = 0;
    for (;;) {
        // Example: "a,,b" split on "," gives "a", "", "b"; "a," gives "a" and a last empty piece.
        const std::size_t nFound = strText.find(strSeparator, nStart);
        if (nFound == std::wstring::npos) {
            arrOut.Add(strText.substr(nStart));
            return;
        }
        arrOut.Add(strText.substr(nStart, nFound - nStart));
        nStart = nFound + strSeparator.size();
    }
}

void JoinStrings(std::wstring& strOut, const CStringArray& arrIn, const std::wstring& strSeparator) {
    strOut.clear();
    // The separator goes only between elements; an empty array gives an empty string.
    for (int i = 0; i < arrIn.GetSize(); ++i) {
        if (i > 0) {
            strOut += strSeparator;
        }
        strOut += arrIn[i];
    }
}

void TrimString(std::wstring& str, const std::wstring& strChars) {
    std::size_t nEnd = str.size();
    // The end is trimmed first so the start scan stops at nEnd; a text made only of set characters
    // becomes empty.
    while (nEnd > 0 && IsInSet(str[nEnd - 1], strChars)) {
        --nEnd;
    }
    std::size_t nBegin = 0;
    while (nBegin < nEnd && IsInSet(str[nBegin], strChars)) {
        ++nBegin;
    }
    str = str.substr(nBegin, nEnd - nBegin);
}

std::wstring Trimmed(std::wstring str) {
    TrimString(str);
    return str;
}

std::wstring WithReason(const std::wstring& strMessage, const std::wstring& strReason) {
    return strReason.empty() ? strMessage : strMessage + L" (" + strReason + L")";
}

void TrimStrings(CStringArray& arrStrings, const std::wstring& strChars) {
    for (std::wstring& str : arrStrings) {
        TrimString(str, strChars);
    }
}

bool IsAllDigits(const std::wstring& str) {
    for (wchar_t ch : str) {
        if (ch < L'0' || ch > L'9') {
            return false;
        }
    }
    return true;
}

int ParseNumber(const std::wstring& str) {
    const int nBase = StartsWithHexPrefix(str, 0) ? 16 : 10;
    std::size_t nPos = 0;
    while (nPos < str.size() && IsWhiteSpace(str[nPos])) {
        ++nPos;
    }
    bool bNegative = false;
    if (nPos < str.size() && (str[nPos] == L'+' || str[nPos] == L'-')) {
        bNegative = str[nPos] == L'-';
        ++nPos;
    }
    // "0x" without a hex digit after it is the number 0 followed by text.
    if (nBase == 16 && StartsWithHexPrefix(str, nPos) && nPos + 2 < str.size() &&
        HexDigitValue(str[nPos + 2]) >= 0) {
        nPos += 2;
    }
    // Digits accumulate in 64 bits and clamp at kMax once exceeded, so long input cannot wrap;
    // "4294967296" sets bOverflow and returns -1.
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    std::uint64_t nValue = 0;
    bool bOverflow = false;
    for (; nPos < str.size(); ++nPos) {
        // Hex digit values serve both bases; in base 10 a letter ends the number, so "12a" gives
        // 12.
        const int nDigit = HexDigitValue(str[nPos]);
        if (nDigit < 0 || nDigit >= nBase) {
            break;
        }
        nValue = nValue * static_cast<std::uint64_t>(nBase) + static_cast<std::uint64_t>(nDigit);
        if (nValue > kMax) {
            bOverflow = true;
            nValue = kMax;
        }
    }
    std::uint32_t nResult = static_cast<std::uint32_t>(nValue);
    if (bOverflow) {
        nResult = static_cast<std::uint32_t>(kMax);
    } else if (bNegative) {
        // Negation wraps in 32-bit unsigned arithmetic: "-1" gives 4294967295, returned as -1; an
        // overflowing negative input still gives kMax.
        nResult = 0u - nResult;
    }
    return static_cast<int>(nResult);
}

void QuoteString(std::wstring& str) {
    str = L"\"" + str + L"\"";
}

void StdStringsToCStrings(const std::vector<std::string>& vecIn, CStringArray& arrOut) {
    arrOut.SetSize(static_cast<int>(vecIn.size()));
    for (std::size_t i = 0; i < vecIn.size(); ++i) {
        AssignStdString(arrOut[static_cast<int>(i)], vecIn[i]);
    }
}

bool RegexSearchGroups(const std::string& strPattern, const std::string& strText,
                       std::vector<std::string>& vecGroups) {
    const std::regex pattern(strPattern);
    std::smatch match;
    if (!std::regex_search(strText, match, pattern)) {
        return false;
    }
    vecGroups.clear();
    for (std::size_t k = 1; k < match.size(); ++k) {
        // Group 0, the whole match, is skipped, so vecGroups[0] is the first capture group.
        vecGroups.push_back(match[k].matched ? match[k].str() : std::string());
    }
    return true;
}

// Kinds run 1 to 4, so IsValidPassword can index its five-slot array with them; slot 0 stays
// unset.
bool ClassifyPasswordChar(wchar_t ch, int& nKind) {
    if (ch >= L'A' && ch <= L'Z') {
        nKind = PASSWORD_CHAR_UPPER;
    } else if (ch >= L'a' && ch <= L'z') {
        nKind = PASSWORD_CHAR_LOWER;
    } else if (ch >= L'0' && ch <= L'9') {
        nKind = PASSWORD_CHAR_DIGIT;
    } else if (IsAsciiSpecial(ch) && ch != L';') {
        nKind = PASSWORD_CHAR_SPECIAL;
    } else {
        return false;
    }
    return true;
}

bool IsValidPassword(const std::wstring& strPassword) {
    // Length is in wchar_t units, which equal characters here since only ASCII passes
    // ClassifyPasswordChar.
    if (strPassword.size() < 8 || strPassword.size() > 32) {
        return false;
    }
    bool bSeen[5] = {};
    for (wchar_t ch : strPassword) {
        int nKind = 0;
        // A space, ';' or any non-ASCII character fails the whole password at once.
        if (!ClassifyPasswordChar(ch, nKind)) {
            return false;
        }
        bSeen[nKind] = true;
    }
    int nKinds = 0;
    for (bool b : bSeen) {
        nKinds += b ? 1 : 0;
    }
    // Example: "abcdefgh" has one kind and fails; "abcdefg1" has two and passes.
    return nKinds >= 2;
}

std::unique_ptr<wchar_t[]> AnsiToWideAlloc(const char* pszText) {
    if (pszText == nullptr) {
        return nullptr;
    }
    // strlen stops the input at its first NUL; the copy adds a terminator, so the buffer is a C
    // string of strWide.size() characters.
    const std::wstring strWide = platform::DecodeLocale(std::string_view(pszText, std::strlen(pszText)));
    auto buffer = std::make_unique<wchar_t[]>(strWide.size() + 1);
    std::wmemcpy(buffer.get(), strWide.data(), strWide.size());
    buffer[strWide.size()] = L'\0';
    return buffer;
}

void WStringToStdString(const std::wstring& strIn, std::string& strOut) {
    strOut = platform::EncodeLocale(strIn);
}

std::wstring CStringToWString(const std::wstring& str) {
    return str;
}

std::wstring StdStringToCString(const std::string& str) {
    return platform::DecodeLocale(str);
}

void AssignStdString(std::wstring& strOut, const std::string& str) {
    strOut = platform::DecodeLocale(str);
}

std::string CStringToStdString(const std::wstring& str) {
    std::string strOut;
    WStringToStdString(str, strOut);
    return strOut;
}

bool IsStrictPrefix(const std::wstring& strPrefix, const std::wstring& strText) {
    // Equal texts are excluded: "ab" is a strict prefix of "abc" but not of "ab", and "" is one of
    // any non-empty text.
    return strText != strPrefix && strText.starts_with(strPrefix);
}

bool GetCommonPrefix(const CStringArray& arrStrings, std::wstring& strOut) {
    if (arrStrings.IsEmpty()) {
        return false;
    }
    // The length starts at the first entry's and only shrinks; e.g. "abcd", "abx", "ab" give "ab",
    // and a single entry gives itself.
    std::size_t nLength = arrStrings[0].size();
    for (const std::wstring& str : arrStrings) {
        std::size_t k = 0;
        while (k < nLength && k < str.size() && str[k] == arrStrings[0][k]) {
            ++k;
        }
        nLength = k;
    }
    strOut = arrStrings[0].substr(0, nLength);
    return true;
}
