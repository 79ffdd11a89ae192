/*
 * Finds the line that sets a given variable in a line file and reads or replaces its value. The
 * line's ';' comment is kept unless the caller asks to drop it. FindKeyLine locates the first
 * non-comment line whose name before the separator matches the key. GetKeyValue and SetKeyValue
 * work on lines in memory, and the file variants wrap them in ReadFileLines or in one
 * EditFileLines pass.
 */
#include "core/key_lines.h"

#include <optional>

#include "core/file_edit.h"
#include "core/string_utils.h"

namespace {

// The variable a key line sets, by the rule the SDK's makefiles read ov.cfg with (the demo SDK's
// mk/ov_cfg.awk takes the same line) and as the parser reads the product configuration: the text
// before the line's first separator, trimmed, after one leading "export" or "override" word.
std::wstring KeyLineName(const std::wstring& strLine, std::size_t nSeparator) {
    const std::wstring strName = Trimmed(strLine.substr(0, nSeparator));
    for (const std::wstring_view word : {std::wstring_view(L"export"), std::wstring_view(L"override")}) {
        // The word must be followed by white space and more text. So "export  OV_X" gives "OV_X",
        // while "exporter" or a bare "export" stays the name.
        if (strName.size() > word.size() && strName.starts_with(word) && IsWhiteSpace(strName[word.size()])) {
            return Trimmed(strName.substr(word.size()));
        }
    }
    return strName;
}

// Where the value begins on the key's own line; nothing for any other line.
std::optional<std::size_t> ValueStart(const std::wstring& strLine, const std::wstring& strKey,
                                      const std::wstring& strSeparator) {
    // Only the first occurrence of the separator counts, so a value that itself holds ":=" stays
    // intact.
    const std::size_t nSeparator = strLine.find(strSeparator);
    if (nSeparator == std::wstring::npos || IsCommentLine(strLine) ||
        KeyLineName(strLine, nSeparator) != strKey) {
        return std::nullopt;
    }
    return nSeparator + strSeparator.size();
}

bool FindKeyLine(const CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strSeparator,
                 int& nLine, std::size_t& nValueStart) {
    // The key is trimmed first, and a blank key matches no line at all.
    const std::wstring strTrimmed = Trimmed(strKey);
    if (strTrimmed.empty()) {
        return false;
    }
    nLine = FindFirstLine(
        arrLines,
        [&](const std::wstring& strLine, int) { return ValueStart(strLine, strTrimmed, strSeparator); },
        nValueStart);
    return nLine >= 0;
}

}  // namespace

bool GetKeyValue(const CLineArray& arrLines, const std::wstring& strKey, std::wstring& strOut,
                 const std::wstring& strSeparator) {
    int nLine = 0;
    std::size_t nValueStart = 0;
    if (!FindKeyLine(arrLines, strKey, strSeparator, nLine, nValueStart)) {
        return false;
    }
    const std::wstring& strLine = arrLines[nLine];
    // The value ends at the first ';' after the separator, and the comment text is excluded.
    const std::size_t nComment = strLine.find(L';', nValueStart);
    // A ';' right after the separator, as in "KEY:=;note", reads as no value and returns false.
    // "KEY:= ;note" instead returns true with an empty value.
    if (nComment == nValueStart) {
        return false;
    }
    strOut = Trimmed(nComment == std::wstring::npos ? strLine.substr(nValueStart)
                                                    : strLine.substr(nValueStart, nComment - nValueStart));
    return true;
}

bool SetKeyValue(CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strValue,
                 const std::wstring& strSeparator, bool bDropComment) {
    // A line break would split the line in two, so such a value is refused before any search.
    if (HoldsLineBreak(strValue)) {
        return false;
    }
    int nLine = 0;
    std::size_t nValueStart = 0;
    if (!FindKeyLine(arrLines, strKey, strSeparator, nLine, nValueStart)) {
        return false;
    }
    const std::wstring& strOld = arrLines[nLine];
    const std::size_t nComment = strOld.find(L';', nValueStart);
    // A value already in place is not written again: the line stays as it stands, comment included.
    if (Trimmed(strOld.substr(nValueStart, nComment - nValueStart)) == strValue) {
        return true;
    }
    // For example, "A := 1 ; c" set to 2 gives "A := 2; c". Everything up to the separator is
    // kept, one space follows, and the comment is added only when kept.
    std::wstring strNew = strOld.substr(0, nValueStart) + L" " + strValue;
    if (!bDropComment && nComment != std::wstring::npos) {
        strNew += strOld.substr(nComment);
    }
    arrLines[nLine] = strNew;
    return true;
}

bool SetKeyYesNo(CLineArray& arrLines, const std::wstring& strKey, bool bFlag,
                 const std::wstring& strSeparator) {
    return SetKeyValue(arrLines, strKey, bFlag ? L"YES" : L"NO", strSeparator, false);
}

bool SetKeyValueInFile(const std::wstring& strPath, const std::wstring& strKey, const std::wstring& strValue,
                       const std::wstring& strSeparator, bool bDropComment, std::wstring* pstrError) {
    const LineEditResult eResult = EditFileLines(
        strPath,
        [&](CLineArray& arrLines) {
            return SetKeyValue(arrLines, strKey, strValue, strSeparator, bDropComment);
        },
        pstrError);
    // EditFileLines fills no error text for NoSuchLine, so the reason is supplied here.
    if (eResult == LineEditResult::NoSuchLine && pstrError != nullptr) {
        *pstrError = L"no such line";
    }
    // A file left unchanged counts as success, just as a file that was written.
    return eResult == LineEditResult::Written || eResult == LineEditResult::Unchanged;
}

bool GetKeyValueFromFile(const std::wstring& strPath, const std::wstring& strKey, std::wstring& strOut,
                         const std::wstring& strSeparator) {
    CLineArray arrLines;
    // A missing file and a missing key both give false, and the caller cannot tell which it was.
    return ReadFileLines(strPath, arrLines) && GetKeyValue(arrLines, strKey, strOut, strSeparator);
}
