// The date and size parsers (every accepted form, every refusal) and the limits test.
#include "filter/date_size_filter.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "platform/time.h"

namespace tvc {
namespace {

constexpr int64_t kSec = 10'000'000;

// Local time taken as UTC, so that the expected values need no time zone.
bool UtcAsLocal(int y, int mo, int d, int h, int mi, int s, int64_t* ft) {
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d;
  t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
  *ft = platform::FileTimeFromUnix(timegm(&t), 0);
  return true;
}

int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  int64_t ft = 0;
  UtcAsLocal(y, mo, d, h, mi, s, &ft);
  return ft;
}

int64_t Parse(const std::string& text, bool isEnd, int64_t now = 0) {
  return ParseDateTimeAt(text, isEnd, now, UtcAsLocal);
}

struct DateCase {
  const char* what;
  const char* text;
  bool isEnd;
  int64_t expected;  // -1: invalid
};

TEST(ParseDateTime, AbsoluteForms) {
  static const std::string kTooLong = std::string(128, ' ') + "20240131";
  const int64_t kEnd = 9'990'000;  // .999 s
  const DateCase cases[] = {
      // a day: the start at midnight, the end at its last millisecond
      {"day start", "20240131", false, Utc(2024, 1, 31)},
      {"day end", "20240131", true, Utc(2024, 1, 31, 23, 59, 59) + kEnd},
      // an hour given: the end keeps 59:59.999 of that hour
      {"hour start", "2024013109", false, Utc(2024, 1, 31, 9)},
      {"hour end", "2024013109", true, Utc(2024, 1, 31, 9, 59, 59) + kEnd},
      {"minute", "202401310905", false, Utc(2024, 1, 31, 9, 5)},
      {"minute end", "202401310905", true, Utc(2024, 1, 31, 9, 5, 59) + kEnd},
      {"second", "20240131090507", false, Utc(2024, 1, 31, 9, 5, 7)},
      {"second end", "20240131090507", true, Utc(2024, 1, 31, 9, 5, 7) + kEnd},
      // separators between even runs of digits
      {"separators", "2024-01-31 09:05", false, Utc(2024, 1, 31, 9, 5)},
      {"slashes and colons", "2024/01/31 09:05:07", false, Utc(2024, 1, 31, 9, 5, 7)},
      {"leap day", "20240229", false, Utc(2024, 2, 29)},
      {"oldest day", "16010101", false, 0},
      // refusals
      {"odd run before a separator", "2024-1-31", false, -1},
      {"other character", "2024.01.31", false, -1},
      {"letters", "yesterday", false, -1},
      {"too small a number", "2024013", false, -1},
      {"month 13", "20241301", false, -1},
      {"day 32", "20240132", false, -1},
      {"February 30", "20240230", false, -1},
      {"no leap day", "20230229", false, -1},
      {"hour 24", "2024013124", false, -1},
      {"minute 60", "202401312360", false, -1},
      {"year too far", "999991231", false, -1},
      {"only separators", "--", false, -1},
      {"blank", " ", false, -1},
      {"too many digits", "2024013109050700000", false, -1},
      {"too long a text", kTooLong.c_str(), false, -1},
  };
  for (const DateCase& c : cases) EXPECT_EQ(Parse(c.text, c.isEnd), c.expected) << c.what;
}

TEST(ParseDateTime, RelativeForms) {
  const int64_t now = Utc(2024, 6, 1, 12);
  const DateCase cases[] = {
      // each unit, with its sign
      {"weeks back", "-52W", false, now - 52 * 604800 * kSec},
      {"days back", "-1D", false, now - 86400 * kSec},
      {"hours ahead", "+1h", false, now + 3600 * kSec},
      {"minutes, not months", "-30m", false, now - 30 * 60 * kSec},
      {"seconds", "-5s", true, now - 5 * kSec},
      {"zero", "+0D", false, now},
      // refusals: unit letter case, missing digits or unit, other characters, overflow
      {"lower-case day", "-1d", false, -1},
      {"upper-case hour", "-1H", false, -1},
      {"no unit", "-1", false, -1},
      {"no digits", "-D", false, -1},
      {"sign alone", "-", false, -1},
      {"other character", "-1xD", false, -1},
      {"blank inside", "- 1D", false, -1},
      {"overflow", "+99999999999999W", false, -1},
      {"before 1601", "-30000000W", false, -1},
  };
  for (const DateCase& c : cases) EXPECT_EQ(Parse(c.text, c.isEnd, now), c.expected) << c.what;
}

// The real conversion uses the process's time zone.
TEST(ParseDateTime, LocalTimeZone) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  tzset();
  EXPECT_EQ(ParseDateTime("20240131", false), Utc(2024, 1, 30, 22));
  EXPECT_EQ(ParseDateTime("20241301", false), -1);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // relative forms count from the clock
  int64_t before = platform::NowFileTime();
  int64_t got = ParseDateTime("-1D", false);
  EXPECT_GE(got, before - 86400 * kSec);
  EXPECT_LE(got, platform::NowFileTime() - 86400 * kSec);
}

struct SizeCase {
  const char* what;
  const char* text;
  int64_t expected;  // -1 no limit, -2 invalid
};

TEST(ParseSize, Forms) {
  const SizeCase cases[] = {
      // bytes, and each unit in either letter case
      {"bytes", "100", 100},
      {"bytes and blank", "100 ", 100},
      {"leading blanks", " \t100", 100},
      {"kibibyte lower case", "1k", 1024},
      {"kibibyte", "1K", 1024},
      {"mebibytes", "100M", 100LL << 20},
      {"gibibytes", "2g", 2LL << 30},
      {"tebibytes", "3T", 3LL << 40},
      {"unit and blank", "5M ", 5LL << 20},
      {"zero", "0", 0},
      {"plus sign", "+7", 7},
      // base detection
      {"hexadecimal", "0x10", 16},
      {"octal", "010", 8},
      {"large", "8000000T", 8000000LL << 40},
      // no limit
      {"empty", "", -1},
      {"blanks", " \t\r\n", -1},
      // refusals
      {"fraction", "1.5M", -2},
      {"unit with B", "1KB", -2},
      {"other unit", "1P", -2},
      {"negative", "-5", -2},
      {"text", "big", -2},
      {"octal digit 8", "08", -2},
      {"garbage after blank", "100 x", -2},
      {"too large with unit", "8388608T", -2},
      {"too large", "99999999999999999999", -2},
      {"too long a text",
       "                                                                    "
       "                                                            1",
       -2},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(ParseSize(c.text), c.expected) << c.what;
}

// The limits refuse files outside them; the defaults refuse nothing.
TEST(DateSizeLimits, Refuses) {
  const DateSizeLimits none;
  EXPECT_FALSE(none.hasDate());
  EXPECT_FALSE(none.hasSize());
  EXPECT_FALSE(none.Refuses(0, 0));
  EXPECT_FALSE(none.Refuses(INT64_MAX, INT64_MAX));

  DateSizeLimits l;
  l.fromDate = 1000, l.toDate = 2000, l.minSize = 10, l.maxSize = 20;
  struct Case {
    int64_t time, size;
    bool refused;
  } cases[] = {
      {999, 15, true},    // written before the from date
      {1000, 15, false},  // at the from date
      {2000, 15, false},  // at the to date
      {2001, 15, true},   // after the to date
      {1500, 9, true},    // smaller than the minimum
      {1500, 10, false},  // at the minimum
      {1500, 20, false},  // at the maximum
      {1500, 21, true},   // larger than the maximum
  };
  for (const Case& c : cases)
    EXPECT_EQ(l.Refuses(c.time, c.size), c.refused) << c.time << " " << c.size;
}

}  // namespace
}  // namespace tvc
