/*
 * Reads a file into lines, lets a callback edit them, and writes the file back only when the lines
 * changed. The result reports which of these outcomes happened.
 */
#include "core/file_edit.h"

#include "platform/atomic_file.h"
#include "platform/text_codec.h"

LineEditResult EditFileLines(const std::wstring& strPath, const std::function<bool(CLineArray&)>& fnEdit,
                             std::wstring* pstrError) {
    std::string old;
    std::string strError;
    if (!platform::ReadWholeFile(platform::ToFsPath(strPath), old, &strError)) {
        if (pstrError != nullptr) {
            *pstrError = platform::DecodeLocale(strError);
        }
        return LineEditResult::ReadFailed;
    }
    CLineArray arrLines;
    DecodeFileLines(old, arrLines);
    // The lines are compared after the edit, so an edit that sets a line to its present text
    // leaves the file untouched.
    const CLineArray arrBefore = arrLines;
    if (!fnEdit(arrLines)) {
        return LineEditResult::NoSuchLine;
    }
    if (arrLines == arrBefore) {
        return LineEditResult::Unchanged;
    }
    return WriteLinesOver(strPath, &old, arrLines, pstrError) ? LineEditResult::Written
                                                              : LineEditResult::WriteFailed;
}
