#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"

// Where the log sink sends text meant for the window (the application's main frame).
// nType: 0 normal, 1 success, 2 failure, 3 stopped.
class IOutputSink {
  public:
    virtual ~IOutputSink() = default;
    virtual void OnOutputText(const std::wstring& strText, int nType) = 0;
    // The pieces of one log call, in order, valid during the call only. A sink that can take them at
    // once saves a hand-over per piece; by default each is passed on alone.
    virtual void OnOutputPieces(std::span<const std::wstring_view> pieces, int nType) {
        for (const std::wstring_view piece : pieces) {
            OnOutputText(std::wstring(piece), nType);
        }
    }
    // Tool output's pieces as UTF-16 units (a character beyond the basic plane is a surrogate pair),
    // the form a window that shows UTF-16 takes without converting. By default they go on as wide text.
    virtual void OnOutputUtf16Pieces(std::span<const std::u16string_view> pieces, int nType) {
        std::vector<std::wstring> vecTexts;
        vecTexts.reserve(pieces.size());
        for (const std::u16string_view piece : pieces) {
            vecTexts.push_back(platform::WideFromUtf16(piece));
        }
        const std::vector<std::wstring_view> vecViews(vecTexts.begin(), vecTexts.end());
        OnOutputPieces(vecViews, nType);
    }
};
