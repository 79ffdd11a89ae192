#include "app/pending_text_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Wake = PendingTextQueue::Wake;

struct Taken {
    std::u16string strText;
    int nType;
    bool bEcho;
    bool operator==(const Taken&) const = default;
};

std::vector<Taken> TakeAll(PendingTextQueue& queue) {
    std::vector<Taken> vecOut;
    for (PendingTextQueue::Text& text : queue.Take()) {
        vecOut.push_back({std::move(text.strText), text.nType, text.bEcho});
    }
    return vecOut;
}

void Put(PendingTextQueue& queue, std::initializer_list<std::u16string_view> pieces, int nType) {
    queue.Put(std::span<const std::u16string_view>(pieces.begin(), pieces.size()), nType);
}

// Small pieces of one type are joined up to the bound; a lone "\r" stays apart, marked not to echo;
// empty pieces leave nothing.
TEST(PendingTextQueueTest, JoinsSmallPiecesOfOneType) {
    PendingTextQueue queue(6);
    Put(queue, {u"ab", u"", u"cd"}, 0);
    Put(queue, {u"ef", u"g"}, 0);
    Put(queue, {u"ok"}, 1);
    Put(queue, {u"\r", u"x\r"}, 1);
    EXPECT_EQ(
        TakeAll(queue),
        (std::vector<Taken>{
            {u"abcdef", 0, true}, {u"g", 0, true}, {u"ok", 1, true}, {u"\r", 1, false}, {u"x\r", 1, true}}));
    EXPECT_TRUE(TakeAll(queue).empty());
}

// The thread that put text in wakes the UI thread once per batch, at once from a quarter of the
// bound, and waits from the bound on; a take starts the next batch.
TEST(PendingTextQueueTest, TellsThePutterHowToWakeTheUiThread) {
    PendingTextQueue queue(1024);
    constexpr std::size_t kQuarter = PendingTextQueue::kMaxPendingChars / 4;
    const std::u16string strQuarter(kQuarter, u'x');
    EXPECT_EQ(queue.NextWake(), Wake::None) << "nothing waits";
    Put(queue, {u"first"}, 0);
    EXPECT_EQ(queue.NextWake(), Wake::Later);
    Put(queue, {u"second"}, 0);
    EXPECT_EQ(queue.NextWake(), Wake::None);
    Put(queue, {strQuarter}, 0);
    EXPECT_EQ(queue.NextWake(), Wake::Now);
    Put(queue, {strQuarter}, 0);
    EXPECT_EQ(queue.NextWake(), Wake::None);
    Put(queue, {strQuarter, strQuarter}, 0);
    EXPECT_EQ(queue.NextWake(), Wake::Wait);
    EXPECT_EQ(queue.NextWake(), Wake::Wait) << "every thread that finds it full waits";
    queue.Take();
    Put(queue, {u"next batch"}, 0);
    EXPECT_EQ(queue.NextWake(), Wake::Later);
}

TEST(PendingTextQueueTest, CloseHandsOverWhatWaitsAndDropsLaterText) {
    PendingTextQueue queue(1024);
    Put(queue, {u"last words"}, 2);
    const auto rest = queue.Close();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest.front().strText, u"last words");
    Put(queue, {u"too late"}, 0);
    EXPECT_EQ(queue.NextWake(), Wake::None);
    EXPECT_TRUE(TakeAll(queue).empty());
}

// Threads put text in while the UI thread takes it and each waits when told: every thread's text
// arrives whole and in its order, and no more than the bound and one call per thread ever waits.
TEST(PendingTextQueueTest, ThreadsThatWaitWhenToldKeepTheQueueBounded) {
    PendingTextQueue queue(10240);
    constexpr int kThreads = 3;
    constexpr int kCalls = 3000;
    constexpr std::size_t kFill = 1000;
    std::mutex mutex;
    std::condition_variable cvTaken;
    int nTakes = 0;
    std::atomic<int> nDone{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                std::u16string strText(kFill, u'.');
                for (const char ch : std::to_string(i) + ";") {
                    strText.push_back(static_cast<char16_t>(ch));
                }
                Put(queue, {strText}, t);
                if (queue.NextWake() != Wake::Wait) {
                    continue;
                }
                std::unique_lock lock(mutex);
                const int nSeen = nTakes;
                cvTaken.wait(lock, [&] { return nTakes != nSeen; });
            }
            ++nDone;
        });
    }
    std::vector<std::u16string> vecGot(kThreads);
    std::size_t nMostTaken = 0;
    for (bool bLast = false; !bLast;) {
        bLast = nDone.load() == kThreads;
        std::vector<Taken> vecTaken;
        {
            // A waiting thread goes on after a take that began after its wait, as the bridge's drain.
            std::lock_guard lock(mutex);
            vecTaken = TakeAll(queue);
            ++nTakes;
        }
        cvTaken.notify_all();
        std::size_t nTaken = 0;
        for (const Taken& taken : vecTaken) {
            nTaken += taken.strText.size();
            vecGot[static_cast<std::size_t>(taken.nType)] += taken.strText;
        }
        nMostTaken = std::max(nMostTaken, nTaken);
        std::this_thread::yield();
    }
    for (std::thread& thread : vecThreads) {
        thread.join();
    }
    std::u16string strExpected;
    for (int i = 0; i < kCalls; ++i) {
        strExpected += std::u16string(kFill, u'.');
        for (const char ch : std::to_string(i) + ";") {
            strExpected.push_back(static_cast<char16_t>(ch));
        }
    }
    for (const std::u16string& strGot : vecGot) {
        EXPECT_TRUE(strGot == strExpected);
    }
    EXPECT_LT(nMostTaken, PendingTextQueue::kMaxPendingChars + kThreads * (kFill + 6));
}

}  // namespace
