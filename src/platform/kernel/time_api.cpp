/*
 * Serves the Windows time calls from two sources: tick counts, Sleep and the performance counter
 * use the monotonic clock, while dates come from WallNowFileTime. Dates travel as 64-bit counts of
 * 100 ns ticks; FILETIME and SYSTEMTIME are converted to and from that count at the edges, with
 * day arithmetic done relative to 1970. Local time is the UTC count shifted by the zone's offset
 * at that moment. The only state is the pair of atomics that fixes the wall clock, written by
 * ClockSetWallTime.
 */
#include "platform/kernel/time_api.h"

#include <time.h>

#include <atomic>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/win_error.h"

namespace platform {
namespace {

// FILETIME of 1970-01-01 00:00:00 UTC.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr std::uint64_t kTicksPerSecond = 10000000ull;
constexpr std::int64_t kSecondsPerDay = 86400;

// A fixed wall clock (FILETIME at the moment the monotonic clock read fixedAtUs), or none.
std::atomic<std::uint64_t> g_fixedWall{0};
std::atomic<std::uint64_t> g_fixedAtUs{0};

std::uint64_t WallNowFileTime() {
    std::uint64_t fixed = g_fixedWall.load();
    // One microsecond is ten ticks, so 3 us after the clock was fixed it reads fixed + 30.
    if (fixed != 0) return fixed + (ClockNowUs() - g_fixedAtUs.load()) * 10u;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochFileTime + static_cast<std::uint64_t>(ts.tv_sec) * kTicksPerSecond +
           static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end, where it shifts no other month.
    y -= m <= 2;
    // Division truncates toward zero; taking off 399 first makes it round down for negative years,
    // which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. The 153/5 slope reproduces the 31, 30, 31, 30, 31 run of month lengths:
    // 1 April gives (153 * 1 + 2) / 5 = 31. For m > 2 the -3 wraps in unsigned arithmetic and
    // still comes out right.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 2000-03-01 the era is 5 and doe is 0, so the result is 730485 - 719468 = 11017.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil. Day 11016 becomes 730484, which is era 4, doe 146096, yoe 399 and doy
// 365; mp is then 11, giving 29 February, and the year is 399 + 1600 + 1 = 2000.
void CivilFromDays(std::int64_t z, std::int64_t* year, unsigned* month, unsigned* day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of doe before dividing by 365; without these corrections the last
    // days of a leap cycle would land in the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<std::int64_t>(yoe) + era * 400 + (*month <= 2);
}

bool IsLeap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(unsigned y, unsigned m) {
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, as it indexes the table; SystemTimeToTicks tests the month before it
    // calls this.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// FILETIME ticks (100 ns since 1601) to SYSTEMTIME; false when beyond what SYSTEMTIME holds.
bool TicksToSystemTime(std::uint64_t ticks, SYSTEMTIME* st) {
    // Larger values would turn negative in the signed arithmetic below.
    if (ticks > 0x7FFFFFFFFFFFFFFFull) return false;
    const std::int64_t unixTicks =
        static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kUnixEpochFileTime);
    std::int64_t secs = unixTicks / static_cast<std::int64_t>(kTicksPerSecond);
    std::int64_t rest = unixTicks % static_cast<std::int64_t>(kTicksPerSecond);
    // Before 1970 the remainder is negative, so one second is borrowed, and below one day in the
    // same way. Half a second before 1970 is -5000000 ticks: secs becomes -1 and rest 5000000,
    // then days -1 and daySecs 86399, giving 1969-12-31 23:59:59.500.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --secs;
    }
    std::int64_t days = secs / kSecondsPerDay;
    std::int64_t daySecs = secs % kSecondsPerDay;
    if (daySecs < 0) {
        daySecs += kSecondsPerDay;
        --days;
    }
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    // Tested before the first store, so a refused value leaves *st as it was.
    if (year < 1601 || year > 30827) return false;
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    // 1970-01-01 was a Thursday (4).
    st->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);
    st->wHour = static_cast<WORD>(daySecs / 3600);
    st->wMinute = static_cast<WORD>(daySecs / 60 % 60);
    st->wSecond = static_cast<WORD>(daySecs % 60);
    // Anything finer than a millisecond is dropped, so a trip through SYSTEMTIME can lose up to
    // 9999 ticks.
    st->wMilliseconds = static_cast<WORD>(rest / 10000);
    return true;
}

bool SystemTimeToTicks(const SYSTEMTIME& st, std::uint64_t* ticks) {
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
        st.wSecond > 59 || st.wMilliseconds > 999)
        return false;
    // Days before 1970 are negative here; adding the epoch below brings the sum back to zero or
    // above, with 1601-01-01 00:00 giving exactly 0.
    const std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    const std::int64_t secs =
        days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    *ticks = static_cast<std::uint64_t>(secs * static_cast<std::int64_t>(kTicksPerSecond) +
                                        static_cast<std::int64_t>(kUnixEpochFileTime) +
                                        st.wMilliseconds * 10000);
    return true;
}

std::uint64_t FromFileTime(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void ToFileTime(std::uint64_t ticks, FILETIME* ft) {
    ft->dwLowDateTime = static_cast<DWORD>(ticks);
    ft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// Seconds east of UTC of the local time zone at a UTC moment (seconds since 1970).
std::int64_t LocalOffsetAt(std::int64_t unixSecs) {
    time_t t = static_cast<time_t>(unixSecs);
    tm local{};
    // A moment localtime_r cannot express is treated as UTC.
    if (localtime_r(&t, &local) == nullptr) return 0;
    // tm_gmtoff already includes daylight saving when it is in force at that moment.
    return local.tm_gmtoff;
}

std::int64_t UnixSeconds(std::uint64_t ticks) {
    // Rounds toward zero, so a fraction of a second before 1970 gives 0, not -1.
    return (static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kUnixEpochFileTime)) /
           static_cast<std::int64_t>(kTicksPerSecond);
}

}  // namespace

void ClockSetWallTime(std::uint64_t fileTimeUtc) {
    // Stored before the value, because WallNowFileTime loads the two in the opposite order: a
    // reader that sees the new value also sees its starting moment.
    g_fixedAtUs.store(ClockNowUs());
    g_fixedWall.store(fileTimeUtc);
}

}  // namespace platform

DWORD timeGetTime() {
    // Unsigned subtraction of two readings stays right across one wrap: 5 - 0xFFFFFFFB is 10.
    return static_cast<DWORD>(platform::ClockNowMs());
}
DWORD GetTickCount() {
    return static_cast<DWORD>(platform::ClockNowMs());
}
ULONGLONG GetTickCount64() {
    return platform::ClockNowMs();
}
UINT timeBeginPeriod(UINT) {
    return TIMERR_NOERROR;
}
UINT timeEndPeriod(UINT) {
    return TIMERR_NOERROR;
}

void Sleep(DWORD milliseconds) {
    // The condition never holds, so only the time limit can end the wait.
    platform::WaitUntil([] { return false; }, milliseconds);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    count->QuadPart = static_cast<LONGLONG>(platform::ClockNowUs());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Matches the microseconds QueryPerformanceCounter returns: a difference of 1500 is 1.5 ms.
    frequency->QuadPart = 1000000;
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* time) {
    if (time != nullptr) platform::ToFileTime(platform::WallNowFileTime(), time);
}

void GetSystemTime(SYSTEMTIME* time) {
    if (time != nullptr) platform::TicksToSystemTime(platform::WallNowFileTime(), time);
}

void GetLocalTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    FILETIME utc, local;
    // Goes through GetSystemTimeAsFileTime, so a wall clock fixed by ClockSetWallTime moves local
    // time as well.
    GetSystemTimeAsFileTime(&utc);
    FileTimeToLocalFileTime(&utc, &local);
    platform::TicksToSystemTime(platform::FromFileTime(local), time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system, FILETIME* file) {
    std::uint64_t ticks = 0;
    // The null tests come first because the conversion dereferences system; ticks is a local, so
    // *file is untouched on failure.
    if (system == nullptr || file == nullptr || !platform::SystemTimeToTicks(*system, &ticks)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::ToFileTime(ticks, file);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* file, SYSTEMTIME* system) {
    if (file == nullptr || system == nullptr ||
        !platform::TicksToSystemTime(platform::FromFileTime(*file), system)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (utc == nullptr || local == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Read out before anything is written, so utc and local may point to the same FILETIME. At
    // nine hours east the offset is 32400 s, which adds 324000000000 ticks.
    const std::uint64_t ticks = platform::FromFileTime(*utc);
    const std::int64_t offset = platform::LocalOffsetAt(platform::UnixSeconds(ticks));
    platform::ToFileTime(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(ticks) +
                                   offset * static_cast<std::int64_t>(platform::kTicksPerSecond)),
        local);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    if (utc == nullptr || local == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint64_t ticks = platform::FromFileTime(*local);
    // The offset at the local moment read as UTC, then once more at the UTC guess (for moments
    // near a change of offset).
    std::int64_t offset = platform::LocalOffsetAt(platform::UnixSeconds(ticks));
    const std::int64_t tps = static_cast<std::int64_t>(platform::kTicksPerSecond);
    // Take a zone that goes from +1 h to +2 h at 01:00 UTC, and local 01:30 that day. Read as UTC
    // it gives +2 h, which is too much; the guess of 23:30 the evening before gives +1 h, and the
    // result is the right 00:30 UTC.
    offset = platform::LocalOffsetAt(platform::UnixSeconds(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(ticks) - offset * tps)));
    platform::ToFileTime(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(ticks) - offset * tps), utc);
    return TRUE;
}
