// Number formats of the statistics texts.
#include "app/stat_format.h"

#include <gtest/gtest.h>

namespace tvc {
namespace {

// MiB amounts: one decimal below 10 MiB, whole (truncated) MiB with grouping from 10 MiB on.
TEST(StatFormat, MiB) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0.0"},
      {1048576, "1.0"},                // exactly 1 MiB
      {10485759, "10.0"},              // just below 10 MiB still has a decimal (rounded)
      {10485760, "10"},                // from 10 MiB on: whole MiB
      {20 * 1048576 - 1, "19"},        // truncated, not rounded
      {1234567890123LL, "1,177,375"},  // grouping of large amounts
  };
  for (auto [bytes, want] : cases) EXPECT_EQ(FormatMiB(bytes), want) << bytes;
}

// Rates: two decimals below 10, one below 1000, none from 1000 on, grouped.
TEST(StatFormat, Rate) {
  const std::pair<double, const char*> cases[] = {
      {0, "0.00"},       {9.994, "9.99"}, {10, "10.0"},
      {999.94, "999.9"}, {1000, "1,000"}, {123456.7, "123,457"},
  };
  for (auto [v, want] : cases) EXPECT_EQ(FormatRate(v), want) << v;
}

// Durations: mm:ss below an hour, hh:mm:ss from an hour on; milliseconds as seconds with one
// decimal up to 59999 ms.
TEST(StatFormat, Durations) {
  EXPECT_EQ(FormatSeconds(0), "00:00");
  EXPECT_EQ(FormatSeconds(3599), "59:59");
  EXPECT_EQ(FormatSeconds(3600), "01:00:00");
  EXPECT_EQ(FormatSeconds(100 * 3600 + 1), "100:00:01");  // hours are not cut at 24 or 99
  const std::pair<int64_t, const char*> ms[] = {
      {61000, "01:01"},       // above 59999 ms: minutes and seconds
      {3661000, "01:01:01"},  // with hours
      {59999, "60.0 sec"},    // the last value shown in seconds, rounded by the format
      {1, "0.0 sec"},        {1500, "1.5 sec"},
  };
  for (auto [v, want] : ms) EXPECT_EQ(FormatMillis(v), want) << v;
}

// Integers and reals group their integer part.
TEST(StatFormat, IntAndReal) {
  EXPECT_EQ(FormatInt(0), "0");
  EXPECT_EQ(FormatInt(1234567), "1,234,567");
  EXPECT_EQ(FormatInt(-1234), "-1,234");
  EXPECT_EQ(FormatReal(1234.56, 1), "1,234.6");
  EXPECT_EQ(FormatReal(5, 0), "5");
}

}  // namespace
}  // namespace tvc
