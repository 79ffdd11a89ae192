#pragma once
#include <string>

// Where the log sink sends text meant for the window (the application's main frame).
// nType: 0 normal, 1 success, 2 failure, 3 stopped.
class IOutputSink {
public:
    virtual ~IOutputSink() = default;
    virtual void OnOutputText(const std::wstring& strText, int nType) = 0;
};
