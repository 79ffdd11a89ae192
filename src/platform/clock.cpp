/*
 * Reads the wall clock as local calendar time to the millisecond, and the monotonic clock as a
 * millisecond count for measuring intervals.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace platform {

LocalTime GetLocalTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    localtime_r(&now.tv_sec, &parts);
    LocalTime result;
    // tm counts years from 1900 and months from 0.
    result.year = parts.tm_year + 1900;
    result.month = parts.tm_mon + 1;
    result.day = parts.tm_mday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    // A leap second shows as the last second of its minute.
    result.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    // Truncates rather than rounds: 999999999 nanoseconds gives 999, never 1000.
    result.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return result;
}

std::int64_t MonotonicMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
