#pragma once
// Splitting, trimming, number parsing, quoting, password rule and code-page conversions.
#include <memory>
#include <string>
#include <vector>

#include "core/containers.h"

using CStringArray = UltraCArray_T<std::wstring>;

// Pieces between non-overlapping occurrences of the separator, empty pieces included; an empty text
// or an empty separator gives no piece at all.
void SplitString(const std::wstring& strText, CStringArray& arrOut, const std::wstring& strSeparator);
void JoinStrings(std::wstring& strOut, const CStringArray& arrIn, const std::wstring& strSeparator);
// White space as the system's classification has it (ASCII and the Unicode blanks).
bool IsWhiteSpace(wchar_t ch);

// strChars is a set of characters; empty means white space.
void TrimStrings(CStringArray& arrStrings, const std::wstring& strChars);
void TrimString(std::wstring& str, const std::wstring& strChars = std::wstring());
// The text without white space at either end.
std::wstring Trimmed(std::wstring str);

// "message (reason)": why a message's action failed, after it; the message alone without a reason.
std::wstring WithReason(const std::wstring& strMessage, const std::wstring& strReason);

// True for "" too; only '0'..'9' count.
bool IsAllDigits(const std::wstring& str);

// Decimal, or hexadecimal after "0x"/"0X": leading blanks and a sign accepted, stops at the first
// non-digit, saturates at 4294967295, and returns that 32-bit value as signed ("-1" gives -1).
int ParseNumber(const std::wstring& str);

void QuoteString(std::wstring& str);

void StdStringsToCStrings(const std::vector<std::string>& vecIn, CStringArray& arrOut);

// First match anywhere (ECMAScript); vecGroups gets one element per capture group, "" for a group
// that did not take part. No match: false, vecGroups untouched. Throws std::regex_error on a bad
// pattern.
bool RegexSearchGroups(const std::string& strPattern, const std::string& strText,
                       std::vector<std::string>& vecGroups);

enum PASSWORD_CHAR_KIND_E {
    PASSWORD_CHAR_LOWER = 1,
    PASSWORD_CHAR_UPPER = 2,
    PASSWORD_CHAR_DIGIT = 3,
    PASSWORD_CHAR_SPECIAL = 4,
};

// ASCII letters, digits and printable ASCII punctuation only; ";" is refused because it starts a
// comment in ov.cfg, where the password is stored.
bool ClassifyPasswordChar(wchar_t ch, int& nKind);
// 8 to 32 characters, every one classified, at least two kinds.
bool IsValidPassword(const std::wstring& strPassword);

// Narrow text here is the locale's codeset (the "ANSI code page" of tool output, regex and version
// checks). Null for null input.
std::unique_ptr<wchar_t[]> AnsiToWideAlloc(const char* pszText);
void WStringToStdString(const std::wstring& strIn, std::string& strOut);
std::wstring CStringToWString(const std::wstring& str);
std::wstring StdStringToCString(const std::string& str);
void AssignStdString(std::wstring& strOut, const std::string& str);
std::string CStringToStdString(const std::wstring& str);

// Text begins with prefix and is not equal to it (case-sensitive).
bool IsStrictPrefix(const std::wstring& strPrefix, const std::wstring& strText);

// Longest common beginning (case-sensitive); false only for no entries (strOut untouched then).
bool GetCommonPrefix(const CStringArray& arrStrings, std::wstring& strOut);
