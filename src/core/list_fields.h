#pragma once
// Delimited list lines: a line cut into fields at every delimiter, fields numbered from 0, keeping
// their blanks, empty ones counted.
#include <functional>
#include <string>

#include "core/file_edit.h"
#include "core/text_lines.h"

// A list line is the first line fnIsLine accepts, cut at every delimiter.
using LineMatch = std::function<bool(const std::wstring&)>;
bool GetListField(const CLineArray& arrLines, const LineMatch& fnIsLine, std::wstring& strOut, int nIndex,
                  const std::wstring& strDelimiter);
// Always sets field 2, the third field; a field that holds the value already (trimmed) stays as it
// stands.
bool SetListField(CLineArray& arrLines, const LineMatch& fnIsLine, const std::wstring& strValue,
                  const std::wstring& strDelimiter);
// SetListField as one read-edit-write of the file at strPath.
LineEditResult SetListFieldInFile(const std::wstring& strPath, const LineMatch& fnIsLine,
                                  const std::wstring& strValue, const std::wstring& strDelimiter,
                                  std::wstring* pstrError = nullptr);
