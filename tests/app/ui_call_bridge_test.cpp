#include "app/ui_call_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "queued_call_wait.h"

namespace {

// Calls of a worker run on the UI thread in the order made, and the worker sees each one's effect
// when its call returns.
TEST(UiCallBridgeTest, WorkerCallsRunOnTheUiThreadInOrder) {
    UiCallBridge bridge;
    std::vector<int> vecRan;  // the UI thread's
    std::atomic<bool> bDone{false};
    bool bInOrder = true;
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            std::size_t nSeen = 0;
            bridge.Call([&, i] {
                vecRan.push_back(i);
                nSeen = vecRan.size();
            });
            bInOrder = bInOrder && nSeen == static_cast<std::size_t>(i + 1);
        }
        bDone = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bDone && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
    }
    worker.join();
    EXPECT_TRUE(bInOrder);
    ASSERT_EQ(vecRan.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(vecRan[static_cast<std::size_t>(i)], i);
    }
}

// A UI thread that waits for a worker runs the worker's pending call itself: no deadlock.
TEST(UiCallBridgeTest, PumpRunsTheCallOfAWaitingWorker) {
    UiCallBridge bridge;
    bool bRan = false;
    std::thread worker([&] { bridge.Call([&] { bRan = true; }); });
    ASSERT_TRUE(WaitForQueuedCall(bridge));
    EXPECT_EQ(bridge.Pump(), 1);
    worker.join();
    EXPECT_TRUE(bRan);
}

TEST(UiCallBridgeTest, ShutdownReleasesWaitingWorkers) {
    auto pBridge = std::make_unique<UiCallBridge>();
    std::atomic<int> nRan{0};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            pBridge->Call([&] { ++nRan; });
        }
    });
    ASSERT_TRUE(WaitForQueuedCall(*pBridge));
    pBridge->Shutdown();  // the window goes away: waiting senders return
    worker.join();
    EXPECT_EQ(nRan.load(), 0);
    EXPECT_EQ(pBridge->QueuedCalls(), 0u);
}

}  // namespace
