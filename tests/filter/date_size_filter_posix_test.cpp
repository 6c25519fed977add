// Date parsing against the process's time zone, which POSIX takes from TZ.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "filter/date_size_filter.h"
#include "platform/time.h"

namespace tvc {
namespace {

constexpr int64_t kSec = 10'000'000;

int64_t Utc(int y, int mo, int d, int h = 0) {
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h;
  return platform::FileTimeFromUnix(timegm(&t), 0);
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
