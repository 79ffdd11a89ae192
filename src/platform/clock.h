#pragma once
#include <cstdint>

namespace platform {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

LocalTime GetLocalTimeNow();

// Milliseconds on the monotonic clock; only differences mean anything.
std::int64_t MonotonicMillis();

}  // namespace platform
