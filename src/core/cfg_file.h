#pragma once
// The keys of ov.cfg, the SDK root's build configuration, that more than one place reads or writes.
#include <string>

#include "core/file_edit.h"
#include "core/text_lines.h"

// "YES"/"NO" into ov.cfg with ":=", the comment dropped; the result is not reported.
void SetCfgYesNo(const std::wstring& strKey, bool bFlag);

// The line of ov.cfg that names the project the SDK's makefiles build.
inline constexpr wchar_t kProjectNameKey[] = L"OV_PROJECT_NAME_LIST";
// Sets the product's name on that line, its comment kept; a line that names it already stays as it
// is. False, with nothing changed, where there is no such line or the name has a line break.
bool SetProjectNameLine(CLineArray& arrLines, const std::wstring& strProduct);
// The same as one read-edit-write of ov.cfg.
LineEditResult SetCfgProjectName(const std::wstring& strProduct, std::wstring* pstrError = nullptr);
// The project ov.cfg names; false, with strProject left as it was, where the file or line is missing.
bool GetCfgProjectName(std::wstring& strProject);
// The header of that project; a missing, empty or unsafe name gives a path that names no file, which
// the callers test.
bool GetProjectConfigHeaderPath(std::wstring& strOut);
