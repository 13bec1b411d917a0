// Windows time calls, all on the one clock of clock.h (monotonic values), except the wall-clock
// calls (GetLocalTime, GetSystemTime, GetSystemTimeAsFileTime), which read the real date and
// time even when the clock is virtual, unless a test fixes them with ClockSetWallTime.
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

constexpr UINT TIMERR_NOERROR = 0;

// Milliseconds of the clock, as a u32 that wraps every 2^32 ms.
DWORD timeGetTime();
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Accepted and ignored (the clock has millisecond resolution already); return TIMERR_NOERROR.
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);

// Sleep(0) yields; otherwise waits (or, on the virtual clock's driver, advances the clock).
// A blocking-wait pump installed on the thread (sync.h) runs while it waits.
void Sleep(DWORD milliseconds);

// Microsecond counter of the clock; the frequency is 1000000.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);

// FILETIME: 100 ns units since 1601-01-01 UTC. SYSTEMTIME fields are checked (month 1-12, day
// within the month, hour < 24, minute and second < 60, milliseconds < 1000, years 1601-30827);
// out of range gives FALSE with last error 87. wDayOfWeek is ignored on input, computed on output.
BOOL SystemTimeToFileTime(const SYSTEMTIME* system, FILETIME* file);
BOOL FileTimeToSystemTime(const FILETIME* file, SYSTEMTIME* system);
// UTC to local time by the system's time zone (TZ) at that moment.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);

namespace platform {

// Tests: fixes the wall clock (GetSystemTime and friends) at the given UTC FILETIME value; it
// then moves with the monotonic clock (so a virtual clock moves it too). 0 goes back to the real
// date and time.
void ClockSetWallTime(std::uint64_t fileTimeUtc);

}  // namespace platform
