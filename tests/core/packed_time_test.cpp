/*
 * Checks CPackedTime, which keeps a calendar date and a time of day in two packed words counted
 * from a base year, and CElapsedTime, which turns millisecond spans into hours:minutes:seconds
 * text. Most tests build a value with Set through Make and turn it into a millisecond count from
 * January 1 of the base year with ToMilliseconds. They then rebuild it with FromMilliseconds, so
 * the two conversions are checked against each other and against the formatters. The calendar
 * helpers are tested directly for leap years, month lengths and out-of-range input.
 */
#include "core/packed_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Milliseconds in one day; every day-count expectation below is a multiple of it.
constexpr std::int64_t kDay = 86400LL * 1000;

CPackedTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    CPackedTime t;
    t.Set(y, mo, d, h, mi, s, ms);
    return t;
}

TEST(PackedTime, NewValueIsBase2000AndZero) {
    const CPackedTime t;
    EXPECT_EQ(t.m_nBaseYear, 2000);
    EXPECT_EQ(t.m_dwDate, 0u);
    EXPECT_EQ(t.m_dwTime, 0u);
    EXPECT_EQ(t.FormatDateTime(), L"0000-00-00 00:00:00.000");
    EXPECT_EQ(t.FormatElapsed(), L"00:00:00");
}

TEST(PackedTime, LastMillisecondOfLeapYear2000) {
    const CPackedTime t = Make(2000, 12, 31, 23, 59, 59, 999);
    // 2000 is a leap year, so its last millisecond is 366 days from the base minus one, and one
    // millisecond more must roll into the next year.
    EXPECT_EQ(t.ToMilliseconds(), 366 * kDay - 1);

    CPackedTime back;
    back.FromMilliseconds(366 * kDay - 1);
    EXPECT_EQ(back.m_dwDate, t.m_dwDate);
    EXPECT_EQ(back.m_dwTime, t.m_dwTime);

    back.FromMilliseconds(366 * kDay);
    EXPECT_EQ(back.FormatDateTime(), L"2001-01-01 00:00:00.000");
}

struct DateCase {
    int y, mo, d;
};

class PackedTimeRoundTrip : public ::testing::TestWithParam<DateCase> {};

TEST_P(PackedTimeRoundTrip, MillisecondsAndBack) {
    const auto [y, mo, d] = GetParam();
    const CPackedTime t = Make(y, mo, d, 13, 7, 9, 456);
    CPackedTime back;
    back.FromMilliseconds(t.ToMilliseconds());
    EXPECT_EQ(back.FormatDateTime(), t.FormatDateTime());
}

// Covers February 29 in years divisible by 4 and by 400, the non-leap 2100, the last day of a leap
// year, and 6000-12-31, the last date the conversions keep.
INSTANTIATE_TEST_SUITE_P(Dates, PackedTimeRoundTrip,
                         ::testing::Values(DateCase{2000, 1, 1}, DateCase{2000, 2, 29}, DateCase{2000, 3, 1},
                                           DateCase{2004, 12, 31}, DateCase{2018, 8, 21},
                                           DateCase{2024, 2, 29}, DateCase{2100, 2, 28}, DateCase{2100, 3, 1},
                                           DateCase{2400, 2, 29}, DateCase{5999, 12, 31},
                                           DateCase{6000, 12, 31}));

struct NextDayCase {
    DateCase day;
    std::wstring next;
};

class PackedTimeNextDay : public ::testing::TestWithParam<NextDayCase> {};

TEST_P(PackedTimeNextDay, OneDayLater) {
    const auto [y, mo, d] = GetParam().day;
    CPackedTime t;
    // Adding one day's milliseconds and converting back exercises the month and year carry:
    // 2100-02-28 moves to March 1 because 2100 is not leap, while 2000 and 2400 reach February 29.
    t.FromMilliseconds(Make(y, mo, d).ToMilliseconds() + kDay);
    EXPECT_EQ(t.FormatDate(), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(Calendar, PackedTimeNextDay,
                         ::testing::Values(NextDayCase{{2100, 2, 28}, L"2100-03-01"},
                                           NextDayCase{{2000, 2, 28}, L"2000-02-29"},
                                           NextDayCase{{2400, 2, 28}, L"2400-02-29"},
                                           NextDayCase{{2023, 2, 28}, L"2023-03-01"},
                                           NextDayCase{{2019, 12, 31}, L"2020-01-01"}));

TEST(PackedTime, BeyondYear6000HasNoDate) {
    CPackedTime t;
    const std::int64_t endOf6000 = Make(6000, 12, 31, 23, 59, 59, 999).ToMilliseconds();
    t.FromMilliseconds(endOf6000);
    EXPECT_EQ(t.FormatDateTime(), L"6000-12-31 23:59:59.999");
    // One millisecond past the end of 6000 is out of range: the date word is cleared to zero
    // instead of wrapping, and it formats as all zeros.
    t.FromMilliseconds(endOf6000 + 1);
    EXPECT_EQ(t.m_dwDate, 0u);
    EXPECT_EQ(t.FormatDate(), L"0000-00-00");
}

TEST(PackedTime, NegativeCountShowsZero) {
    CPackedTime t = Make(2020, 1, 1, 1, 1, 1, 1);
    // A negative count clears the date set before it and leaves an elapsed time of zero.
    t.FromMilliseconds(-1500);
    EXPECT_EQ(t.m_dwDate, 0u);
    EXPECT_EQ(t.FormatElapsed(), L"00:00:00");
}

TEST(PackedTime, FourFormats) {
    const CPackedTime t = Make(2018, 8, 21, 14, 3, 5, 123);
    EXPECT_EQ(t.FormatDateTime(), L"2018-08-21 14:03:05.123");
    // The compact form drops every separator and has 4+2+2+2+2+2+3 digits, which is why
    // SetNowFillsAPlausibleDate expects 17 characters.
    EXPECT_EQ(t.FormatCompact(), L"20180821140305123");
    EXPECT_EQ(t.FormatDate(), L"2018-08-21");
    EXPECT_EQ(t.FormatTime(), L"14:03:05");
    std::wstring date;
    std::wstring time;
    t.Format(date, time);
    EXPECT_EQ(date, L"2018-08-21");
    EXPECT_EQ(time, L"14:03:05.123");
}

struct ElapsedCase {
    std::int64_t millis;
    std::wstring text;
};

class PackedTimeElapsed : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(PackedTimeElapsed, SpanFromMilliseconds) {
    CPackedTime span;
    span.FromMilliseconds(GetParam().millis);
    EXPECT_EQ(span.FormatElapsed(), GetParam().text);
    EXPECT_EQ(CElapsedTime::FormatMillis(GetParam().millis), GetParam().text);
}

// Elapsed text drops the milliseconds (999 shows as zero) and never wraps hours at a day: 400 days
// is 400 × 24 = 9600 hours.
INSTANTIATE_TEST_SUITE_P(Spans, PackedTimeElapsed,
                         ::testing::Values(ElapsedCase{0, L"00:00:00"}, ElapsedCase{999, L"00:00:00"},
                                           ElapsedCase{61 * 1000, L"00:01:01"},
                                           ElapsedCase{(25 * 3600 + 3 * 60 + 4) * 1000LL, L"25:03:04"},
                                           ElapsedCase{100 * 3600 * 1000LL, L"100:00:00"},
                                           ElapsedCase{400 * kDay, L"9600:00:00"}));

TEST(PackedTime, DifferenceAcrossMidnightIsRight) {
    const CPackedTime start = Make(2020, 12, 31, 23, 59, 0, 0);
    const CPackedTime end = Make(2021, 1, 1, 0, 1, 30, 0);
    // The span comes from the two millisecond counts, so the year change costs nothing: 23:59:00
    // to 00:01:30 the next day is 150 seconds.
    EXPECT_EQ(CElapsedTime::FormatMillis(end.ToMilliseconds() - start.ToMilliseconds()), L"00:02:30");
}

TEST(PackedTime, DateBeforeTheBaseYearCountsOnlyItsOwnYear) {
    const CPackedTime t = Make(1999, 3, 1);
    // A year before the base adds no whole-year days, so only the day of year counts: 31 days of
    // January plus 28 of February is 59 days.
    EXPECT_EQ(t.DaysFromBaseYear(1999), 0);
    EXPECT_EQ(t.ToMilliseconds(), 59 * kDay);
}

TEST(PackedTime, CalendarHelpers) {
    EXPECT_TRUE(CPackedTime::IsLeapYear(2000));
    EXPECT_FALSE(CPackedTime::IsLeapYear(2100));
    EXPECT_TRUE(CPackedTime::IsLeapYear(2024));
    EXPECT_FALSE(CPackedTime::IsLeapYear(2023));
    EXPECT_EQ(CPackedTime::DaysInMonth(2, true), 29);
    EXPECT_EQ(CPackedTime::DaysInMonth(2, false), 28);
    EXPECT_EQ(CPackedTime::DaysInMonth(0, false), -1);
    EXPECT_EQ(CPackedTime::DaysInMonth(13, false), -1);
    EXPECT_EQ(CPackedTime::DaysBeforeMonth(1, false), 0);
    EXPECT_EQ(CPackedTime::DaysBeforeMonth(3, true), 60);
    EXPECT_EQ(CPackedTime::DaysBeforeMonth(13, true), -1);
    const CPackedTime t;
    // 2000 is leap, so reaching 2001 takes 366 days.
    EXPECT_EQ(t.DaysFromBaseYear(2001), 366);
    EXPECT_EQ(t.DaysFromBaseYear(2101), 101 * 365 + 25);  // 2000..2096 leap, 2100 not
    int nMonth = 0;
    int nDay = 0;
    // Day of year is zero-based: a non-leap year has days 0 to 364, so 365 fails, while in leap
    // 2000 it is December 31.
    EXPECT_FALSE(CPackedTime::DayOfYearToMonthDay(2001, 365, nMonth, nDay));
    EXPECT_FALSE(CPackedTime::DayOfYearToMonthDay(2001, -1, nMonth, nDay));
    EXPECT_TRUE(CPackedTime::DayOfYearToMonthDay(2000, 365, nMonth, nDay));
    EXPECT_EQ(nMonth, 12);
    EXPECT_EQ(nDay, 31);
}

TEST(PackedTime, SetNowFillsAPlausibleDate) {
    CPackedTime t;
    t.SetNow();
    // The year sits in the upper 16 bits of the date word.
    EXPECT_GE(t.m_dwDate >> 16, 2020u);
    EXPECT_EQ(t.FormatCompact().size(), 17u);
}

TEST(ElapsedTime, MeasuresOnTheMonotonicClock) {
    CElapsedTime elapsed;
    elapsed.Start();
    EXPECT_GE(elapsed.ElapsedMillis(), 0);
    // Right after Start less than a second has passed, so the text is zero.
    EXPECT_EQ(elapsed.Format(), L"00:00:00");
}

}  // namespace
