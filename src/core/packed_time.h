#pragma once
// A local date and time with milliseconds, packed as the program stores and prints it.
#include <cstdint>
#include <string>

class CPackedTime {
  public:
    // Date and time := local time now; the base year stays.
    void SetNow();

    // Milliseconds since 1 January of the base year (a date of 0 counts the time of day only).
    std::int64_t ToMilliseconds() const;
    // A negative count, or one past the end of year 6000, leaves date 0 (and time 0 when negative).
    void FromMilliseconds(std::int64_t nCount);

    void Format(std::wstring& strDate, std::wstring& strTime) const;
    std::wstring FormatDateTime() const;  // YYYY-MM-DD HH:MM:SS.mmm
    std::wstring FormatCompact() const;   // YYYYMMDDHHMMSSmmm
    std::wstring FormatDate() const;      // YYYY-MM-DD
    std::wstring FormatTime() const;      // HH:MM:SS
    // The value read as a span: total hours (not wrapped at 24), minutes, seconds.
    std::wstring FormatElapsed() const;

    static bool IsLeapYear(std::int64_t nYear);
    static std::int64_t DaysInYear(std::int64_t nYear);
    static int DaysInMonth(int nMonth, bool bLeap);
    static int DaysBeforeMonth(int nMonth, bool bLeap);
    std::int64_t DaysFromBaseYear(std::int64_t nYear) const;
    // False when the count lies beyond the end of year 6000.
    bool YearFromDays(std::int64_t nDays, std::int64_t& nYear, std::int64_t& nDayOfYear) const;
    static bool DayOfYearToMonthDay(std::int64_t nYear, std::int64_t nDayOfYear, int& nMonth, int& nDay);

    // Sets the fields directly (tests, and values built from parts).
    void Set(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, int nMillisecond);

    std::int64_t m_nBaseYear = 2000;
    std::uint32_t m_dwDate = 0;
    std::uint32_t m_dwTime = 0;
};

// A build's elapsed time, measured on the monotonic clock so a change of the wall clock cannot
// disturb it.
class CElapsedTime {
  public:
    void Start();
    std::int64_t ElapsedMillis() const;
    // "%02d:%02d:%02d" of the time since Start.
    std::wstring Format() const;
    // "%02d:%02d:%02d" of a span in milliseconds; a negative span shows 00:00:00.
    static std::wstring FormatMillis(std::int64_t nMillis);

  private:
    std::int64_t m_nStartMillis = 0;
};
