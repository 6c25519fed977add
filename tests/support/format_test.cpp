#include "support/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/strings.h"

namespace tvc {
namespace {

TEST(Format, SnprintfzTruncatesAndReports) {
  char buf[16];
  // Six letters into four bytes: three letters and the terminator.
  EXPECT_EQ(snprintfz(buf, 4, "%s", "abcdef"), 3);
  EXPECT_STREQ(buf, "abc");
  // Fits: the full length.
  EXPECT_EQ(snprintfz(buf, sizeof buf, "%d-%s", 42, "x"), 4);
  EXPECT_STREQ(buf, "42-x");
  // Null buffer: the length the full text needs.
  EXPECT_EQ(snprintfz(nullptr, 0, "%s", "abcdef"), 6);
  // Truncation never splits a UTF-8 character (é is two bytes).
  EXPECT_EQ(snprintfz(buf, 3, "a\xC3\xA9"), 1);
  EXPECT_STREQ(buf, "a");
}

TEST(Format, FmtHasNoLengthLimit) {
  std::string big(10000, 'q');
  EXPECT_EQ(Fmt("<%s>", big.c_str()), "<" + big + ">");
  EXPECT_EQ(Fmt("%lld", static_cast<long long>(INT64_MIN)), "-9223372036854775808");
}

TEST(Format, HexRoundTrip) {
  unsigned char bytes[] = {0, 171};
  EXPECT_EQ(bin2hexstr(bytes, 2), "00ab");
  char out[5];
  EXPECT_EQ(bin2hexstr(bytes, 2, out), 4);
  EXPECT_STREQ(out, "00ab");

  struct Case {
    std::string text;
    int cap;
    std::string expect;
  } cases[] = {
      {"00ab", 8, std::string("\x00\xab", 2)},                // plain pairs
      {"ABcd", 8, "\xab\xcd"},                                // either case
      {"abc", 8, "\xab"},                                     // odd length: last character ignored
      {"ab-cd", 8, "\xab"},                                   // "-" stops the decoding
      {"abcdef", 2, "\xab\xcd"},                              // output capacity
      {"zz", 8, std::string(1, char((35 * 16 + 35) % 256))},  // letters past f are lax
  };
  for (const Case& c : cases) {
    char bin[8] = {};
    int n = hexstr2bin(c.text, bin, c.cap);
    EXPECT_EQ(std::string(bin, n), c.expect) << c.text;
  }
}

// Grouping of the integer part; signs and fractions are left alone.
TEST(Format, CommaNumbers) {
  struct Case {
    int64_t v;
    const char* expect;
  } nums[] = {
      {0, "0"},
      {1000, "1,000"},
      {999, "999"},
      {1234567, "1,234,567"},
      {-123, "-123"},
      {-1234, "-1,234"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : nums) EXPECT_EQ(CommaNum(c.v), c.expect);
  char buf[28];
  EXPECT_EQ(CommaNum(INT64_MIN, buf, sizeof buf), 26);
  EXPECT_STREQ(buf, "-9,223,372,036,854,775,808");

  struct DCase {
    double v;
    int decimals;
    const char* expect;
  } dbls[] = {
      {1234.5, 1, "1,234.5"},  // one thousand two hundred thirty-four and a half
      {1234567.891, 2, "1,234,567.89"}, {999.0, 0, "999"}, {1000.0, 0, "1,000"},
      {-1234.25, 2, "-1,234.25"},       {0.5, 3, "0.500"},
  };
  for (const DCase& c : dbls) EXPECT_EQ(CommaDouble(c.v, c.decimals), c.expect);
}

TEST(Strings, AsciiCaseHelpers) {
  EXPECT_TRUE(AsciiCaseEq("Main", "mAIN"));
  EXPECT_FALSE(AsciiCaseEq("main", "mains"));
  EXPECT_LT(AsciiCaseCmp("alpha", "Beta"), 0);
  EXPECT_GT(AsciiCaseCmp("b", "A"), 0);
  EXPECT_EQ(AsciiCaseCmp("", ""), 0);
  // Only ASCII letters fold: É (C3 89) and é (C3 A9) stay different.
  EXPECT_FALSE(AsciiCaseEq("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(AsciiCaseStartsWith("Tarvo2.ini", "tarvo"));
  EXPECT_EQ(AsciiToLower("AbC-\xC3\x89"), "abc-\xC3\x89");
  EXPECT_EQ(TrimChars(" \t x y \r\n"), "x y");
  EXPECT_EQ(TrimChars(" \t "), "");
}

}  // namespace
}  // namespace tvc
