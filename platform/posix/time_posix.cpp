/*
 * Reads the realtime and monotonic clocks and converts between file times, Unix seconds and
 * calendar fields in the local zone or UTC; FileTimeFromUnix and UnixFromFileTime do the file-time
 * arithmetic, and the tm conversions use the reentrant _r functions.
 */
#include <time.h>

#include <cerrno>

#include "platform/time.h"

namespace tvc::platform {

int64_t NowFileTime() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

uint64_t TickCount64() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds from the monotonic clock, e.g. 12 s and 345678901 ns give 12345.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t TickCount() {
  // Keeps the low 32 bits, so the value wraps to 0 about every 49.7 days.
  return static_cast<uint32_t>(TickCount64());
}

int64_t NowUnixSeconds() {
  return static_cast<int64_t>(::time(nullptr));
}

static CalendarTime FromTm(const tm& t, int64_t nsec) {
  CalendarTime c;
  c.year = t.tm_year + 1900;
  c.month = t.tm_mon + 1;
  c.day = t.tm_mday;
  c.hour = t.tm_hour;
  c.minute = t.tm_min;
  c.second = t.tm_sec;
  // Nanoseconds become 100 ns units, e.g. 123456789 ns gives 1234567.
  c.fraction100ns = static_cast<int>(nsec / 100);
  return c;
}

CalendarTime LocalCalendar(int64_t fileTime) {
  int64_t sec, nsec;
  UnixFromFileTime(fileTime, &sec, &nsec);
  time_t t = static_cast<time_t>(sec);
  tm out{};
  localtime_r(&t, &out);
  return FromTm(out, nsec);
}

CalendarTime UtcCalendar(int64_t fileTime) {
  int64_t sec, nsec;
  UnixFromFileTime(fileTime, &sec, &nsec);
  time_t t = static_cast<time_t>(sec);
  tm out{};
  gmtime_r(&t, &out);
  return FromTm(out, nsec);
}

CalendarTime LocalNow() {
  return LocalCalendar(NowFileTime());
}

bool FileTimeFromLocalCalendar(const CalendarTime& local, int64_t* fileTime) {
  tm t{};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  t.tm_isdst = -1;  // let the zone's rules decide whether daylight saving applies
  errno = 0;
  time_t sec = mktime(&t);
  // -1 is also a valid moment (one second before 1970 UTC); only errno tells a failure.
  if (sec == static_cast<time_t>(-1) && errno != 0) return false;
  *fileTime = FileTimeFromUnix(static_cast<int64_t>(sec), 0);
  return true;
}

void SleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time still left into ts, so an interrupted sleep resumes for the
  // remainder only.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace tvc::platform
