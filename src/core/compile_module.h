#pragma once
// The record of one build module and the constant table of status texts and colours.
#include <cstdint>
#include <string>
#include <string_view>

// A Windows colour value: 0x00BBGGRR, red in the low byte.
using COLORREF = std::uint32_t;

constexpr COLORREF MakeColorRef(int nRed, int nGreen, int nBlue) {
    return static_cast<COLORREF>((nRed & 0xFF) | ((nGreen & 0xFF) << 8) | ((nBlue & 0xFF) << 16));
}
constexpr int GetRedValue(COLORREF cr) {
    return static_cast<int>(cr & 0xFF);
}
constexpr int GetGreenValue(COLORREF cr) {
    return static_cast<int>((cr >> 8) & 0xFF);
}
constexpr int GetBlueValue(COLORREF cr) {
    return static_cast<int>((cr >> 16) & 0xFF);
}

enum BUILD_RESULT_E : int {
    BUILD_RESULT_NONE = 0,
    BUILD_RESULT_WAIT = 1,
    BUILD_RESULT_COMPILING = 2,
    BUILD_RESULT_PART_COMPILE_SUCCESS = 3,
    BUILD_RESULT_COMPILE_SUCCESS = 4,
    BUILD_RESULT_COMPILE_FAILED = 5,
    BUILD_RESULT_COMPILE_STOPPED = 6,
    BUILD_RESULT_LINKING = 7,
    BUILD_RESULT_PART_LINK_SUCCESS = 8,
    BUILD_RESULT_LINK_SUCCESS_BEFORE_UPG = 9,
    BUILD_RESULT_LINK_SUCCESS = 10,
    BUILD_RESULT_LINK_STOPPED = 11,
    BUILD_RESULT_LINK_FAILED = 12,
    BUILD_RESULT_MAKING_ZUPG = 13,
    BUILD_RESULT_MAKE_ZUPG_SUCCESS = 14,
    BUILD_RESULT_MAKE_ZUPG_STOPPED = 15,
    BUILD_RESULT_MAKE_ZUPG_FAILED = 16,
    BUILD_RESULT_MAKING_SDK = 17,
    BUILD_RESULT_MAKE_SDK_SUCCESS = 18,
    BUILD_RESULT_MAKE_SDK_STOPPED = 19,
    BUILD_RESULT_MAKE_SDK_FAILED = 20,
    BUILD_RESULT_COMPILE_SDK = 21,
    BUILD_RESULT_COMPILE_SDK_SUCCESS = 22,
    BUILD_RESULT_COMPILE_SDK_STOPPED = 23,
    BUILD_RESULT_COMPILE_SDK_FAILED = 24,
    BUILD_RESULT_COMPRESS_SDK = 25,
    BUILD_RESULT_COMPRESS_SDK_SUCCESS = 26,
    BUILD_RESULT_COMPRESS_SDK_STOPPED = 27,
    BUILD_RESULT_COMPRESS_SDK_FAILED = 28,
    BUILD_RESULT_NOT_BUILD = 29,
    BUILD_RESULT_COUNT = 30
};

class CompileModule {
  public:
    struct _BUILD_RESULT_INFO_STRU_ {
        COLORREF crColor;
        std::wstring_view strText;
    };

    // Indexed by BUILD_RESULT_E. Constant-initialised: complete before any code runs, never written.
    static const _BUILD_RESULT_INFO_STRU_ s_mapResultInfo[BUILD_RESULT_COUNT];

    // The row of a status, or null for a value outside the table.
    static const _BUILD_RESULT_INFO_STRU_* FindResultInfo(int nStatus);
    // "Unknown" / -1 for a value outside the table.
    static std::wstring StatusText(int nStatus);
    static int StatusColor(int nStatus);

    int GetStatusColor() const { return StatusColor(eStatus); }
    std::wstring GetStatusText() const { return StatusText(eStatus); }

    int nId = -1;
    std::wstring strName;
    std::wstring strBuildPath;
    std::wstring strResult;
    std::wstring strLog;
    BUILD_RESULT_E eStatus = BUILD_RESULT_NONE;
    bool bChanged = false;
    bool bSelected = false;
    bool bBuildOnce = false;
    bool bEnabled = true;
};
