#pragma once
// The engine's log line forms, shared by the build manager's source files.
#include <string>

#include "core/log.h"

namespace build_texts {

// 43 hyphens and ">" before every progress line.
inline const std::wstring& Arrow() {
    static const std::wstring s_strArrow = std::wstring(43, L'-') + L">";
    return s_strArrow;
}

inline void LogArrow(const std::wstring& strText) {
    CLog::Write(Arrow() + strText, 0);
}

// Result lines carry no arrow: 1 success, 2 failure, 3 stopped.
inline void LogResult(const std::wstring& strText, int nType) {
    CLog::Write(strText, nType);
}

}  // namespace build_texts
