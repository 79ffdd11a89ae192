#pragma once
#include <span>
#include <string_view>

// Where the log sink sends text meant for the window (the application's main frame).
// nType: 0 normal, 1 success, 2 failure, 3 stopped.
class IOutputSink {
  public:
    virtual ~IOutputSink() = default;
    // The pieces of one log call, in order, as UTF-16 units (a character beyond the basic plane is a
    // surrogate pair), valid during the call only. The log calls this under the lock that also orders
    // the step log, so the window and the file get the calls of all threads in one order: it must
    // neither wait for long nor call into the UI.
    virtual void OnOutputPieces(std::span<const std::u16string_view> pieces, int nType) = 0;
    // Right after OnOutputPieces, on the same thread, with no lock of the log held: where the sink
    // may wait for room or show the text.
    virtual void FinishOutput() {}
};
