#pragma once
// The one way this program ends process groups: SIGTERM, a grace in which they may finish (make
// removes half-written targets then), SIGKILL.
#include <chrono>
#include <functional>

#include "platform/process.h"

namespace platform {

constexpr std::chrono::milliseconds kTermGrace{500};

// fnSignal sends the signal to the groups. fnWait waits at most the milliseconds it is given and
// returns true once the groups have finished, which ends the grace early; without it the whole grace
// passes.
void TerminateThenKill(const std::function<void(GroupSignal)>& fnSignal,
                       const std::function<bool(int nMsLeft)>& fnWait = {});

}  // namespace platform
