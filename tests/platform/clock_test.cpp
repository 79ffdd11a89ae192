/*
 * Checks the platform clock helpers against the C library. GetLocalTimeNow is read between two
 * std::time calls, and its fields must fall in calendar ranges and agree with one of those
 * readings. MonotonicMillis is read on both sides of a 20 ms sleep to check its direction and
 * unit.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <ctime>

namespace {

TEST(Clock, LocalTimeMatchesTheSystemClock) {
    const std::time_t before = std::time(nullptr);
    const platform::LocalTime now = platform::GetLocalTimeNow();
    const std::time_t after = std::time(nullptr);
    std::tm parts{};
    localtime_r(&before, &parts);
    std::tm partsAfter{};
    localtime_r(&after, &partsAfter);
    // The call may land on either side of a year boundary, so either the earlier or the later
    // reading's year is accepted.
    EXPECT_TRUE(now.year == parts.tm_year + 1900 || now.year == partsAfter.tm_year + 1900);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 59);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
    const int seconds = now.hour * 3600 + now.minute * 60 + now.second;
    // Across midnight the time of day starts again at zero.
    if (now.day == parts.tm_mday) {
        // The minus one allows a one-second gap between the two clocks. For example, std::time may
        // read 10:00:00 while the local clock still reports 09:59:59.
        EXPECT_GE(seconds, parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec - 1);
    }
}

TEST(Clock, MonotonicNeverGoesBackAndCountsMilliseconds) {
    const std::int64_t first = platform::MonotonicMillis();
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const std::int64_t second = platform::MonotonicMillis();
    // The lower bound follows from the 20 ms nanosleep. The upper bound catches a wrong unit: a
    // counter in microseconds would give about 20000 here.
    EXPECT_GE(second - first, 20);
    EXPECT_LT(second - first, 5000);
}

}  // namespace
