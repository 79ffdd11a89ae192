/*
 * Finds the first line that the caller's predicate accepts, cuts it at the delimiter, and reads or
 * rewrites one field of it. FindListLine does the search for both the getter and the setter.
 * GetListField trims the chosen field. SetListField replaces field 2 and joins the fields back
 * into that same line, so no line is ever added. SetListFieldInFile runs that edit through
 * EditFileLines.
 */
#include "core/list_fields.h"

#include <optional>

#include "core/string_utils.h"

namespace {

// The fields of the first line fnIsLine accepts.
bool FindListLine(const CLineArray& arrLines, const LineMatch& fnIsLine, const std::wstring& strDelimiter,
                  int& nLine, CStringArray& arrFields) {
    // A negative nLine means no line was accepted. Otherwise arrFields holds the split fields of
    // the accepted line.
    nLine = FindFirstLine(
        arrLines,
        [&](const std::wstring& strLine, int) -> std::optional<CStringArray> {
            if (!fnIsLine(strLine)) {
                return std::nullopt;
            }
            CStringArray arrSplit;
            SplitString(strLine, arrSplit, strDelimiter);
            return arrSplit;
        },
        arrFields);
    return nLine >= 0;
}

}  // namespace

bool GetListField(const CLineArray& arrLines, const LineMatch& fnIsLine, std::wstring& strOut, int nIndex,
                  const std::wstring& strDelimiter) {
    int nLine = 0;
    CStringArray arrFields;
    // The index is checked before the search. An index past the last field fails: for example, 3
    // on "a,b,c".
    if (nIndex < 0 || !FindListLine(arrLines, fnIsLine, strDelimiter, nLine, arrFields) ||
        nIndex >= arrFields.GetSize()) {
        return false;
    }
    strOut = Trimmed(arrFields[nIndex]);
    return true;
}

bool SetListField(CLineArray& arrLines, const LineMatch& fnIsLine, const std::wstring& strValue,
                  const std::wstring& strDelimiter) {
    // The value is rejected before any search, so the lines stay untouched.
    if (HoldsLineBreak(strValue)) {
        return false;
    }
    int nLine = 0;
    CStringArray arrFields;
    // A line with fewer than three fields, such as "a,b", is left as it is and gives false.
    if (!FindListLine(arrLines, fnIsLine, strDelimiter, nLine, arrFields) || arrFields.GetSize() < 3) {
        return false;
    }
    // A field that holds the value already stays as it stands, its blanks included.
    if (Trimmed(arrFields[2]) == strValue) {
        return true;
    }
    arrFields[2] = strValue;
    // Joining with the same delimiter keeps the other fields' text and blanks as they were.
    JoinStrings(arrLines[nLine], arrFields, strDelimiter);
    return true;
}

LineEditResult SetListFieldInFile(const std::wstring& strPath, const LineMatch& fnIsLine,
                                  const std::wstring& strValue, const std::wstring& strDelimiter,
                                  std::wstring* pstrError) {
    return EditFileLines(
        strPath,
        [&](CLineArray& arrLines) { return SetListField(arrLines, fnIsLine, strValue, strDelimiter); },
        pstrError);
}
