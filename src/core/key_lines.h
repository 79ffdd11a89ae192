#pragma once
// Key lines (ov.cfg's "KEY := value ; comment", the product configuration's "KEY = value"). A key line
// is the first line, not a "#" comment, whose name (the text before its first separator, trimmed,
// after one leading "export" or "override" word) is exactly the key, case-sensitive: "KEY-old",
// "$(KEY)_X" or "OLD_KEY" are other variables. A key without such a line has none: nothing is read
// or written, and a line that is not found is never added.
#include <string>

#include "core/text_lines.h"

bool GetKeyValue(const CLineArray& arrLines, const std::wstring& strKey, std::wstring& strOut,
                 const std::wstring& strSeparator);
// False, with nothing changed, when the key line is missing or the value holds CR or LF. A line that
// holds the value already (trimmed) stays as it stands, its spacing and comment included.
bool SetKeyValue(CLineArray& arrLines, const std::wstring& strKey, const std::wstring& strValue,
                 const std::wstring& strSeparator, bool bDropComment);
bool SetKeyYesNo(CLineArray& arrLines, const std::wstring& strKey, bool bFlag,
                 const std::wstring& strSeparator);

// False where the file could not be read, has no such line, or could not be written; for the last
// two, *pstrError says why.
bool SetKeyValueInFile(const std::wstring& strPath, const std::wstring& strKey, const std::wstring& strValue,
                       const std::wstring& strSeparator, bool bDropComment,
                       std::wstring* pstrError = nullptr);
// Only reads: the file's bytes and time stamp stay as they are.
bool GetKeyValueFromFile(const std::wstring& strPath, const std::wstring& strKey, std::wstring& strOut,
                         const std::wstring& strSeparator);
