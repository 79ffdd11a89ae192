/*
 * Sends Terminate, waits out kTermGrace or until fnWait reports the groups finished, and then
 * always sends Kill.
 */
#include "platform/group_end.h"

#include <thread>

namespace platform {

void TerminateThenKill(const std::function<void(GroupSignal)>& fnSignal,
                       const std::function<bool(int nMsLeft)>& fnWait) {
    using Clock = std::chrono::steady_clock;
    fnSignal(GroupSignal::Terminate);
    const Clock::time_point deadline = Clock::now() + kTermGrace;
    for (auto left = deadline - Clock::now(); left > Clock::duration::zero();
         left = deadline - Clock::now()) {
        // Rounded up, so a remainder under one millisecond is passed as 1, not 0, and fnWait still
        // waits rather than returning at once.
        const auto nMsLeft = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (!fnWait) {
            std::this_thread::sleep_for(left);
        } else if (fnWait(static_cast<int>(nMsLeft))) {
            break;
        }
    }
    fnSignal(GroupSignal::Kill);
}

}  // namespace platform
