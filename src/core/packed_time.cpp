/*
 * Packs a local date and time into two 32-bit words, converts it to and from a millisecond count
 * that starts on 1 January of the base year, and prints it in several fixed layouts. The date word
 * holds year<<16, month<<8 and day. The time word holds seconds-of-day<<12 plus milliseconds,
 * which use the low 12 bits. The static calendar helpers feed ToMilliseconds and FromMilliseconds,
 * and every printer goes through Format. CElapsedTime measures a span on the monotonic clock and
 * shares FormatMillis with FormatElapsed.
 */
#include "core/packed_time.h"

#include <cwchar>

#include "platform/clock.h"

namespace {

constexpr std::int64_t kLastYear = 6000;

// Rounds toward minus infinity, where C++ division truncates toward zero: for FloorDiv(-1, 4), q
// starts at 0, the remainder is nonzero and the signs differ, so the result is -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Leap years in 1..nYear (proleptic, extended below 1 by floor division).
std::int64_t LeapYearsUpTo(std::int64_t nYear) {
    // For 2000 this gives 500 - 20 + 5 = 485 leap years.
    return FloorDiv(nYear, 4) - FloorDiv(nYear, 100) + FloorDiv(nYear, 400);
}

// Takes up to three integers and formats them through a 96-character buffer; callers pass 0 for
// any argument they do not use.
std::wstring Printf(const wchar_t* pszFormat, long long a, long long b, long long c) {
    wchar_t buffer[96];
    std::swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), pszFormat, a, b, c);
    return buffer;
}

}  // namespace

void CPackedTime::SetNow() {
    const platform::LocalTime now = platform::GetLocalTimeNow();
    Set(now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond);
}

void CPackedTime::Set(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                      int nMillisecond) {
    // 2024-03-07 packs as 2024<<16 + 3<<8 + 7; no field is range-checked.
    m_dwDate = (static_cast<std::uint32_t>(nYear) << 16) + (static_cast<std::uint32_t>(nMonth) << 8) +
               static_cast<std::uint32_t>(nDay);
    const auto nSecondsOfDay = static_cast<std::uint32_t>(nHour * 3600 + nMinute * 60 + nSecond);
    // 23:59:59.999 packs as 86399<<12 + 999, which still fits in 32 bits; milliseconds must stay
    // below 4096 so they stay out of the seconds bits.
    m_dwTime = (nSecondsOfDay << 12) + static_cast<std::uint32_t>(nMillisecond);
}

bool CPackedTime::IsLeapYear(std::int64_t nYear) {
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

std::int64_t CPackedTime::DaysInYear(std::int64_t nYear) {
    return IsLeapYear(nYear) ? 366 : 365;
}

int CPackedTime::DaysInMonth(int nMonth, bool bLeap) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (nMonth < 1 || nMonth > 12) {
        return -1;
    }
    return nMonth == 2 && bLeap ? 29 : kDays[nMonth - 1];
}

int CPackedTime::DaysBeforeMonth(int nMonth, bool bLeap) {
    if (nMonth < 1 || nMonth > 12) {
        return -1;
    }
    int nDays = 0;
    for (int m = 1; m < nMonth; ++m) {
        nDays += DaysInMonth(m, bLeap);
    }
    return nDays;
}

std::int64_t CPackedTime::DaysFromBaseYear(std::int64_t nYear) const {
    // Years at or before the base year give day 0, never a negative offset.
    if (nYear <= m_nBaseYear) {
        return 0;
    }
    // Counts leap years up to the year before each end. With base 2000 and nYear 2001 this is 365
    // + 485 - 484 = 366, because 2000 is a leap year.
    return 365 * (nYear - m_nBaseYear) + LeapYearsUpTo(nYear - 1) - LeapYearsUpTo(m_nBaseYear - 1);
}

bool CPackedTime::YearFromDays(std::int64_t nDays, std::int64_t& nYear, std::int64_t& nDayOfYear) const {
    std::int64_t nBefore = 0;
    // Walks year by year from the base year: with base 2000, day 366 passes the 366 days of 2000
    // and lands in 2001 with nDayOfYear 0.
    for (std::int64_t y = m_nBaseYear; y <= kLastYear; ++y) {
        const std::int64_t nLength = DaysInYear(y);
        if (nBefore + nLength > nDays) {
            nYear = y;
            nDayOfYear = nDays - nBefore;
            return true;
        }
        nBefore += nLength;
    }
    return false;
}

bool CPackedTime::DayOfYearToMonthDay(std::int64_t nYear, std::int64_t nDayOfYear, int& nMonth, int& nDay) {
    if (nDayOfYear < 0 || nDayOfYear >= DaysInYear(nYear)) {
        return false;
    }
    const bool bLeap = IsLeapYear(nYear);
    std::int64_t nBefore = 0;
    // The day of the year is zero-based: in a leap year, day 59 passes January's 31 days and stops
    // in February (31 + 29 > 59), so the day is 59 - 31 + 1 = 29.
    for (int m = 1; m <= 12; ++m) {
        const int nLength = DaysInMonth(m, bLeap);
        if (nBefore + nLength > nDayOfYear) {
            nMonth = m;
            nDay = static_cast<int>(nDayOfYear - nBefore + 1);
            return true;
        }
        nBefore += nLength;
    }
    return false;
}

std::int64_t CPackedTime::ToMilliseconds() const {
    std::int64_t nDays = 0;
    // A zero date word skips the calendar, so only the time of day counts. With base 2000,
    // 2000-01-02 00:00:01.005 gives 0 + 0 + 2 - 1 = 1 day and (86400 + 1) * 1000 + 5 = 86401005.
    if (m_dwDate != 0) {
        const std::int64_t nYear = m_dwDate >> 16;
        const int nMonth = static_cast<int>((m_dwDate >> 8) & 0xFF);
        const int nDay = static_cast<int>(m_dwDate & 0xFF);
        nDays = DaysBeforeMonth(nMonth, IsLeapYear(nYear)) + DaysFromBaseYear(nYear) + nDay - 1;
    }
    const std::int64_t nSecondsOfDay = m_dwTime >> 12;
    const std::int64_t nMillis = m_dwTime & 0xFFF;
    return (nDays * 86400 + nSecondsOfDay) * 1000 + nMillis;
}

void CPackedTime::FromMilliseconds(std::int64_t nCount) {
    // Both words are cleared first. A negative count therefore leaves 0 and 0, and a count past
    // year 6000 keeps date 0 while the time below is still written.
    m_dwDate = 0;
    m_dwTime = 0;
    if (nCount < 0) {
        return;
    }
    const std::int64_t nSeconds = nCount / 1000;
    const std::int64_t nDays = nSeconds / 86400;
    std::int64_t nYear = 0;
    std::int64_t nDayOfYear = 0;
    int nMonth = 0;
    int nDay = 0;
    if (YearFromDays(nDays, nYear, nDayOfYear) && DayOfYearToMonthDay(nYear, nDayOfYear, nMonth, nDay)) {
        m_dwDate = (static_cast<std::uint32_t>(nYear) << 16) + (static_cast<std::uint32_t>(nMonth) << 8) +
                   static_cast<std::uint32_t>(nDay);
    }
    // Packs the same way Set does: 86401005 gives 1<<12 + 5.
    m_dwTime = (static_cast<std::uint32_t>(nSeconds - nDays * 86400) << 12) +
               static_cast<std::uint32_t>(nCount - nSeconds * 1000);
}

void CPackedTime::Format(std::wstring& strDate, std::wstring& strTime) const {
    const std::uint32_t nSecondsOfDay = m_dwTime >> 12;
    // Fields print as stored, so a date word of 0 prints as 0000-00-00.
    strDate = Printf(L"%04lld-%02lld-%02lld", m_dwDate >> 16, (m_dwDate >> 8) & 0xFF, m_dwDate & 0xFF);
    strTime = Printf(L"%02lld:%02lld:%02lld", nSecondsOfDay / 3600, (nSecondsOfDay % 3600) / 60,
                     nSecondsOfDay % 60);
    strTime += Printf(L".%03lld", m_dwTime & 0xFFF, 0, 0);
}

std::wstring CPackedTime::FormatDateTime() const {
    std::wstring strDate;
    std::wstring strTime;
    Format(strDate, strTime);
    return strDate + L" " + strTime;
}

std::wstring CPackedTime::FormatCompact() const {
    std::wstring strCompact;
    for (wchar_t ch : FormatDateTime()) {
        if (ch != L'-' && ch != L':' && ch != L'.' && ch != L' ') {
            strCompact += ch;
        }
    }
    return strCompact;
}

std::wstring CPackedTime::FormatDate() const {
    std::wstring strDate;
    std::wstring strTime;
    Format(strDate, strTime);
    return strDate;
}

std::wstring CPackedTime::FormatTime() const {
    std::wstring strDate;
    std::wstring strTime;
    Format(strDate, strTime);
    return strTime.substr(0, strTime.rfind(L'.'));
}

std::wstring CPackedTime::FormatElapsed() const {
    return CElapsedTime::FormatMillis(ToMilliseconds());
}

void CElapsedTime::Start() {
    m_nStartMillis = platform::MonotonicMillis();
}

std::int64_t CElapsedTime::ElapsedMillis() const {
    // Before Start the start value is 0, so this returns the raw monotonic reading.
    return platform::MonotonicMillis() - m_nStartMillis;
}

std::wstring CElapsedTime::Format() const {
    return FormatMillis(ElapsedMillis());
}

std::wstring CElapsedTime::FormatMillis(std::int64_t nMillis) {
    if (nMillis < 0) {
        nMillis = 0;
    }
    const std::int64_t nSeconds = nMillis / 1000;
    const std::int64_t nMinutes = nSeconds / 60;
    const std::int64_t nHours = nMinutes / 60;
    // 3723004 ms is 3723 s, 62 min and 1 h, and prints as 01:02:03; hours above 99 take more
    // digits.
    return Printf(L"%02lld:%02lld:%02lld", nHours, nMinutes - nHours * 60, nSeconds - nMinutes * 60);
}
