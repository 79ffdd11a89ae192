#pragma once
#include <span>
#include <string>
#include <string_view>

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
};
