#pragma once
// One read-edit-write of a line file.
#include <functional>
#include <string>

#include "core/text_lines.h"

// The edit returns false when the file has no line for it (NoSuchLine); a file whose lines come out
// unchanged is not rewritten. Where the file could not be read or written, *pstrError says why.
enum class LineEditResult { Unchanged, Written, NoSuchLine, ReadFailed, WriteFailed };
LineEditResult EditFileLines(const std::wstring& strPath, const std::function<bool(CLineArray&)>& fnEdit,
                             std::wstring* pstrError = nullptr);
