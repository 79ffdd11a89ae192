/*
 * Maps each build status to a display colour and text through one constant table indexed by the
 * status value. FindResultInfo checks the index against the table's bounds, and StatusText and
 * StatusColor turn a miss into the fallbacks "Unknown" and -1.
 */
#include "core/compile_module.h"

namespace {

constexpr COLORREF kWhite = MakeColorRef(255, 255, 255);
constexpr COLORREF kOliveGreen = MakeColorRef(128, 164, 0);
constexpr COLORREF kCyan = MakeColorRef(0, 255, 255);
constexpr COLORREF kBrightGreen = MakeColorRef(128, 255, 0);
constexpr COLORREF kRed = MakeColorRef(255, 0, 0);
constexpr COLORREF kYellow = MakeColorRef(255, 255, 0);
constexpr COLORREF kOrange = MakeColorRef(255, 128, 64);
constexpr COLORREF kGreyGreen = MakeColorRef(128, 164, 100);

}  // namespace

// The rows must stay in the order of BUILD_RESULT_E, because the status value is the row index.
// Statuses 9 and 10 both read "Link Success" and differ only in colour, orange against bright
// green.
constinit const CompileModule::_BUILD_RESULT_INFO_STRU_ CompileModule::s_mapResultInfo[BUILD_RESULT_COUNT] = {
    {kWhite, L""},
    {kOliveGreen, L"Wait"},
    {kCyan, L"Compiling"},
    {kCyan, L"Part Compile Success"},
    {kBrightGreen, L"Compile Success"},
    {kRed, L"Compile Failed"},
    {kYellow, L"Compile Stopped"},
    {kCyan, L"Linking"},
    {kCyan, L"Part Link Success"},
    {kOrange, L"Link Success"},
    {kBrightGreen, L"Link Success"},
    {kYellow, L"Link Stopped"},
    {kRed, L"Link Failed"},
    {kCyan, L"Making Zupg"},
    {kBrightGreen, L"Make Zupg Success"},
    {kYellow, L"Make Zupg Stopped"},
    {kRed, L"Make Zupg Failed"},
    {kCyan, L"Making SDK"},
    {kBrightGreen, L"Make SDK Success"},
    {kYellow, L"Make SDK Stopped"},
    {kRed, L"Make SDK Failed"},
    {kCyan, L"Compile SDK"},
    {kBrightGreen, L"Compile SDK Success"},
    {kYellow, L"Compile SDK Stopped"},
    {kRed, L"Compile SDK Failed"},
    {kCyan, L"Compress SDK"},
    {kBrightGreen, L"Compress SDK Success"},
    {kYellow, L"Compress SDK Stopped"},
    {kRed, L"Compress SDK Failed"},
    {kGreyGreen, L"Not Build"},
};

const CompileModule::_BUILD_RESULT_INFO_STRU_* CompileModule::FindResultInfo(int nStatus) {
    // Negative values and BUILD_RESULT_COUNT itself fall outside the table: with 30 rows, 29 is
    // the last valid index.
    if (nStatus < 0 || nStatus >= BUILD_RESULT_COUNT) {
        return nullptr;
    }
    return &s_mapResultInfo[nStatus];
}

std::wstring CompileModule::StatusText(int nStatus) {
    const _BUILD_RESULT_INFO_STRU_* pInfo = FindResultInfo(nStatus);
    return pInfo == nullptr ? std::wstring(L"Unknown") : std::wstring(pInfo->strText);
}

int CompileModule::StatusColor(int nStatus) {
    const _BUILD_RESULT_INFO_STRU_* pInfo = FindResultInfo(nStatus);
    // MakeColorRef sets no bit above the 24th, so a real colour stays non-negative as an int and
    // never equals the -1 fallback.
    return pInfo == nullptr ? -1 : static_cast<int>(pInfo->crColor);
}
