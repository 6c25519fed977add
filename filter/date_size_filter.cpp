/*
 * Turns the user's date and size texts into FILETIME values and byte counts: -1 marks an invalid
 * date, -2 an invalid size. ParseDateTimeAt sends a text that starts with a sign to the relative
 * parser and any other text to the absolute one, and ParseDateTime supplies the current time and
 * the platform's local-calendar conversion. Each arithmetic step checks for 64-bit overflow and
 * treats an overflow as invalid input.
 */
#include "filter/date_size_filter.h"

#include <cctype>
#include <string>

#include "platform/time.h"

namespace tvc {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kEndOfSecond = 9'990'000;  // .999 s in 100-ns units

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// "+5D", "-52W", "-30m": now plus the signed amount.
int64_t ParseRelative(std::string_view text, int64_t now) {
  int64_t unit;
  switch (text.back()) {
    case 'W':
      unit = 604800;
      break;
    case 'D':
      unit = 86400;
      break;
    case 'h':
      unit = 3600;
      break;
    case 'm':
      unit = 60;
      break;
    case 's':
      unit = 1;
      break;
    default:
      return -1;
  }
  // The digits between the sign and the unit letter: "+5D" gives "5". A text of only a sign and a
  // letter leaves no digits and is invalid.
  std::string_view digits = text.substr(1, text.size() - 2);
  if (digits.empty()) return -1;
  int64_t n = 0;
  for (char c : digits) {
    if (!IsDigit(c) || __builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n))
      return -1;
  }
  int64_t ticks;
  // unit * kTicksPerSecond is at most a week in ticks and cannot overflow, so only the product
  // with n is checked. For "-1D", 1 * 864,000,000,000 ticks is negated and added to now.
  if (__builtin_mul_overflow(n, unit * kTicksPerSecond, &ticks)) return -1;
  int64_t result;
  if (text[0] == '-') ticks = -ticks;
  // A result of 0 or below is also refused, so a relative date never yields a negative time or the
  // 0 that the limits take as "no limit".
  if (__builtin_add_overflow(now, ticks, &result) || result <= 0) return -1;
  return result;
}

// REQUIRES month in 1..12: ParseAbsolute tests the month range earlier in its || chain, so an
// out-of-range month never reaches the table index.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The digits of an absolute date, joined; empty when the text has another character or an
// odd run of digits before a separator.
std::string DateDigits(std::string_view text) {
  std::string digits;
  size_t run = 0;
  for (char c : text) {
    if (IsDigit(c)) {
      digits += c;
      ++run;
    } else if (c == ' ' || c == '-' || c == '/' || c == ':') {
      // Only a run that ends at a separator is checked, so the last run may be odd. "2024-1-31"
      // fails at the "1", while "2024-01-3" passes here, but its 7 digits fall below every
      // threshold.
      if (run % 2 != 0) return {};
      run = 0;
    } else {
      return {};
    }
  }
  return digits;
}

int64_t ParseAbsolute(std::string_view text, bool isEnd, const LocalToFileTime& toFileTime) {
  std::string digits = DateDigits(text);
  // At most 18 digits keeps the number within int64_t, so stoll neither throws nor overflows.
  if (digits.empty() || digits.size() > 18) return -1;
  const int64_t n = std::stoll(digits);
  int hour = isEnd ? 23 : 0, minute = isEnd ? 59 : 0, second = isEnd ? 59 : 0;
  int64_t ymd;
  // The value, not the text length, picks the layout. "202401311530" is below the first threshold
  // and at least the second, so ymd is 20240131, hour 15 and minute 30, and second stays 0 for a
  // start date or 59 for an end date.
  if (n >= 16010000000001) {
    ymd = n / 1000000, hour = static_cast<int>(n / 10000 % 100);
    minute = static_cast<int>(n / 100 % 100), second = static_cast<int>(n % 100);
  } else if (n >= 160100000001) {
    ymd = n / 10000, hour = static_cast<int>(n / 100 % 100), minute = static_cast<int>(n % 100);
  } else if (n >= 1601000001) {
    ymd = n / 100, hour = static_cast<int>(n % 100);
  } else if (n >= 16010001) {
    ymd = n;
  } else {
    return -1;
  }
  const int64_t year = ymd / 10000;
  const int month = static_cast<int>(ymd / 100 % 100), day = static_cast<int>(ymd % 100);
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(static_cast<int>(year), month) || hour > 23 || minute > 59 || second > 59) {
    return -1;
  }
  int64_t ft;
  // The conversion may refuse a local time that does not exist; a negative result is refused as
  // well.
  if (!toFileTime(static_cast<int>(year), month, day, hour, minute, second, &ft) || ft < 0)
    return -1;
  return isEnd ? ft + kEndOfSecond : ft;
}

}  // namespace

int64_t ParseDateTimeAt(std::string_view text, bool isEnd, int64_t now,
                        const LocalToFileTime& localToFileTime) {
  if (text.empty() || text.size() > kMaxFilterTextLen) return -1;
  if (text[0] == '+' || text[0] == '-') return ParseRelative(text, now);
  return ParseAbsolute(text, isEnd, localToFileTime);
}

int64_t ParseDateTime(std::string_view text, bool isEnd) {
  return ParseDateTimeAt(text, isEnd, platform::NowFileTime(),
                         [](int y, int mo, int d, int h, int mi, int s, int64_t* ft) {
                           platform::CalendarTime c;
                           c.year = y, c.month = mo, c.day = d;
                           c.hour = h, c.minute = mi, c.second = s;
                           return platform::FileTimeFromLocalCalendar(c, ft);
                         });
}

int64_t ParseSize(std::string_view text) {
  if (text.size() > kMaxFilterTextLen) return -2;
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i == text.size()) return -1;
  if (text[i] == '+') ++i;
  int base = 10;
  // "0x" counts as a hex prefix only when a hex digit follows it. Otherwise the '0' starts an
  // octal number, and the "x" then makes the text invalid.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 2]))) {
    base = 16, i += 2;
  } else if (i < text.size() && text[i] == '0') {
    base = 8;
  }
  int64_t n = 0;
  size_t start = i;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d = IsDigit(c)               ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    // A digit beyond the base ends the number: "09" stops after the octal "0", and "9" is no unit
    // letter, so the result is -2.
    if (d >= base) break;
    if (__builtin_mul_overflow(n, base, &n) || __builtin_add_overflow(n, d, &n)) return -2;
  }
  if (i == start) return -2;
  int shift = 0;
  if (i < text.size() && !IsBlank(text[i])) {
    switch (text[i] & ~0x20) {  // upper case
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      case 'T':
        shift = 40;
        break;
      default:
        return -2;
    }
    ++i;
  }
  for (; i < text.size(); ++i)
    if (!IsBlank(text[i])) return -2;
  // The shifted value must still fit in int64_t: "1K" gives 1 << 10 = 1024, while with T any value
  // above INT64_MAX >> 40 is invalid.
  if (n > (INT64_MAX >> shift)) return -2;
  return n << shift;
}

}  // namespace tvc
