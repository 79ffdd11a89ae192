#pragma once
// The engine's log line forms, shared by the build manager's source files.
#include <string>

#include "core/log.h"

namespace build_texts {

// 43 hyphens and ">" before every progress line. A literal, not a static object: a run ended by a
// library's exit() still logs its stop after the destructors of such objects have run.
constexpr wchar_t kArrow[] = L"------------------------------------------->";

inline void LogArrow(const std::wstring& strText) {
    CLog::Write(kArrow + strText, 0);
}

// Result lines carry no arrow: 1 success, 2 failure, 3 stopped.
inline void LogResult(const std::wstring& strText, int nType) {
    CLog::Write(strText, nType);
}

}  // namespace build_texts
