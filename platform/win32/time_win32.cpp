// Clocks and calendars through the system's FILETIME calls.
#include "platform/time.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

// Copies the broken-down fields and takes the sub-second part from the raw count, because
// SYSTEMTIME carries only milliseconds.
CalendarTime FromSystemTime(const SYSTEMTIME& st, int64_t fileTime) {
  CalendarTime c;
  c.year = st.wYear;
  c.month = st.wMonth;
  c.day = st.wDay;
  c.hour = st.wHour;
  c.minute = st.wMinute;
  c.second = st.wSecond;
  // C++ % keeps the sign of the dividend, so a negative count (before 1601) gives a negative
  // remainder; adding one second brings it back into range, e.g. rem -3 becomes kFileTimePerSecond
  // - 3.
  int64_t rem = fileTime % kFileTimePerSecond;
  c.fraction100ns = static_cast<int>(rem < 0 ? rem + kFileTimePerSecond : rem);
  return c;
}

}  // namespace

int64_t NowFileTime() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  return win32::FileTimeValue(ft);
}

uint64_t TickCount64() {
  return ::GetTickCount64();
}

uint32_t TickCount() {
  // Only the low 32 bits of the 64-bit millisecond count are kept, so this value wraps to 0 after
  // 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(::GetTickCount64());
}

int64_t NowUnixSeconds() {
  int64_t sec = 0, nsec = 0;
  // The nanosecond part of the conversion is discarded.
  UnixFromFileTime(NowFileTime(), &sec, &nsec);
  return sec;
}

// If either system conversion fails, the UTC fields come back instead, so a calendar is always
// returned, though then not in local time.
CalendarTime LocalCalendar(int64_t fileTime) {
  FILETIME ft = win32::ToFileTime(fileTime);
  SYSTEMTIME utc{}, local{};
  // The time zone's rules of that date, daylight saving included, not today's offset.
  if (!::FileTimeToSystemTime(&ft, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return UtcCalendar(fileTime);
  return FromSystemTime(local, fileTime);
}

CalendarTime UtcCalendar(int64_t fileTime) {
  FILETIME ft = win32::ToFileTime(fileTime);
  SYSTEMTIME utc{};
  (void)::FileTimeToSystemTime(&ft, &utc);
  return FromSystemTime(utc, fileTime);
}

// The sub-second part of `local` is not carried over, so the result is whole seconds. On false,
// *fileTime is left as it was: years outside 1601 to 30827 are refused before the system is asked.
bool FileTimeFromLocalCalendar(const CalendarTime& local, int64_t* fileTime) {
  SYSTEMTIME l{}, utc{};
  l.wYear = static_cast<WORD>(local.year);
  l.wMonth = static_cast<WORD>(local.month);
  l.wDay = static_cast<WORD>(local.day);
  l.wHour = static_cast<WORD>(local.hour);
  l.wMinute = static_cast<WORD>(local.minute);
  l.wSecond = static_cast<WORD>(local.second);
  FILETIME ft;
  // The zone's rule of that date decides, daylight saving included.
  if (local.year < 1601 || local.year > 30827 ||
      !::TzSpecificLocalTimeToSystemTime(nullptr, &l, &utc) || !::SystemTimeToFileTime(&utc, &ft))
    return false;
  *fileTime = win32::FileTimeValue(ft);
  return true;
}

CalendarTime LocalNow() {
  return LocalCalendar(NowFileTime());
}

void SleepMs(uint32_t ms) {
  ::Sleep(ms);
}

}  // namespace tvc::platform
