#pragma once
// The "#define" lines of the version header. A "#define" line names exactly the name and is one the
// compiler sees: not begun inside a "/* */" comment, not inside an "#if 0" block. A name without such
// a line has none: nothing is read or written, and a line that is not found is never added.
#include <string>

#include "core/text_lines.h"

bool GetDefineValue(const CLineArray& arrLines, const std::wstring& strName, std::wstring& strOut);
bool SetDefineValue(CLineArray& arrLines, const std::wstring& strName, const std::wstring& strValue);
