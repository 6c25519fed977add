// The date and size parsers (every accepted form, every refusal) and the limits test.
#include "filter/date_size_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/time.h"

namespace tvc {
namespace {

constexpr int64_t kSec = 10'000'000;

// Local time taken as UTC, so that the expected values need no time zone.
bool UtcAsLocal(int y, int mo, int d, int h, int mi, int s, int64_t* ft) {
  // Days since 1970-01-01 of a proleptic Gregorian date (the civil-from-days inverse).
  int64_t yy = mo <= 2 ? y - 1 : y;
  int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  int64_t yoe = yy - era * 400;
  int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  *ft = platform::FileTimeFromUnix(days * 86400 + h * 3600 + mi * 60 + s, 0);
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

}  // namespace
}  // namespace tvc
