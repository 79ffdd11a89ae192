#pragma once
// Waits for the event a thread-crossing test needs: a call of another thread waiting for the UI thread.
#include <chrono>
#include <thread>

#include "app/ui_call_bridge.h"

// Until a call of another thread waits for the UI thread (ten seconds at most).
inline bool WaitForQueuedCall(const UiCallBridge& bridge) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bridge.QueuedCalls() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return bridge.QueuedCalls() > 0;
}
