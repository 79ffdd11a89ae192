#pragma once
// Settings files as an array of lines: read whole, written back whole. Text is CP936 (bytes that are
// not valid CP936 survive unchanged); a file that starts with a UTF-8 byte-order mark is UTF-8 and
// keeps its mark.
#include <string>
#include <string_view>

#include "core/containers.h"

using CLineArray = UltraCArray_T<std::wstring>;

// The text forms of ReadFileLines and WriteFileLines, on bytes in memory. Lines are encoded in the
// form of the file's old bytes: its byte-order mark, and each line's end (CRLF or LF) as the line
// of that number had it, the last line's as the file's last line had it. Lines past the old ones,
// and every line of a new file, end in CRLF, and the last line of a new file in nothing.
void DecodeFileLines(std::string_view bytes, CLineArray& arrLines);
bool EncodeFileLines(const CLineArray& arrLines, std::string_view old, std::string& bytes);

// Lines without their line ends (CRLF or LF); a final line end gives no extra empty line.
// False, with lines empty, when the file cannot be read.
bool ReadFileLines(const std::wstring& strPath, CLineArray& arrLines);

// In the form of the file's bytes, as EncodeFileLines has it. Everything is encoded before the file
// is touched and the file is replaced atomically, keeping its mode and group: false, with the original bytes
// kept and the reason in *pstrError, when a character cannot be encoded or the file cannot be written. A file
// in a folder the user may not write, or with several hard links, is written in place instead. A
// file that holds these bytes already is not rewritten.
bool WriteFileLines(const std::wstring& strPath, const CLineArray& arrLines,
                    std::wstring* pstrError = nullptr);
// The same over a file whose bytes were read as *pOld (nullptr: none could be read).
bool WriteLinesOver(const std::wstring& strPath, const std::string* pOld, const CLineArray& arrLines,
                    std::wstring* pstrError);

// Replaces the file's bytes atomically (platform::ReplaceFileAtomically); false, with the reason in the
// program's text, where that failed.
bool ReplaceFileBytes(const std::wstring& strPath, std::string_view bytes, std::wstring* pstrError);

// A "#" comment: the first character that is not white space is "#".
bool IsCommentLine(const std::wstring& strLine);

// A value or name with a line break would split its line in two.
bool HoldsLineBreak(const std::wstring& strText);

// The first line fnMatch(line, index) gives a match for, and that match; -1 when there is none.
template <typename Match, typename Found>
int FindFirstLine(const CLineArray& arrLines, const Match& fnMatch, Found& found) {
    for (int i = 0; i < arrLines.GetSize(); ++i) {
        if (const auto match = fnMatch(arrLines[i], i)) {
            found = *match;
            return i;
        }
    }
    return -1;
}
