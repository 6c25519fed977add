// Time in the program's one representation: signed 64-bit counts of 100 ns since
// 1601-01-01 00:00:00 UTC (FILETIME scale), on every platform.
#pragma once

#include <cstdint>

namespace tvc::platform {

constexpr int64_t kFileTimePerSecond = 10'000'000;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochSeconds = 11'644'473'600;

constexpr int64_t FileTimeFromUnix(int64_t sec, int64_t nsec) {
  return (sec + kUnixEpochSeconds) * kFileTimePerSecond + nsec / 100;
}
// Splits a FILETIME into POSIX seconds and nanoseconds (nanoseconds always 0..999999999).
constexpr void UnixFromFileTime(int64_t ft, int64_t* sec, int64_t* nsec) {
  int64_t s = ft / kFileTimePerSecond;
  int64_t rem = ft % kFileTimePerSecond;
  if (rem < 0) {
    rem += kFileTimePerSecond;
    --s;
  }
  *sec = s - kUnixEpochSeconds;
  *nsec = rem * 100;
}

// Current time as FILETIME.
int64_t NowFileTime();
// Milliseconds of a monotonic clock; differences are meaningful, the origin is not.
uint64_t TickCount64();
// The low 32 bits of TickCount64 (wraps after 49.7 days, compared with unsigned subtraction).
uint32_t TickCount();
// Current POSIX time in seconds.
int64_t NowUnixSeconds();

// Calendar fields of a moment.
struct CalendarTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int fraction100ns = 0;  // 0..9999999
};
// FILETIME to the local time zone's calendar (with daylight saving as it applied then).
CalendarTime LocalCalendar(int64_t fileTime);
// FILETIME to UTC calendar fields.
CalendarTime UtcCalendar(int64_t fileTime);
// Local calendar fields of now.
CalendarTime LocalNow();
// The moment that the local calendar fields name in the current time zone (the fraction is
// ignored), as FILETIME. The fields must name a real calendar time (the caller checks the
// ranges); a local time that a daylight-saving change skips or repeats takes the zone's
// rule for it. False when the moment cannot be represented.
bool FileTimeFromLocalCalendar(const CalendarTime& local, int64_t* fileTime);

void SleepMs(uint32_t ms);

}  // namespace tvc::platform
