// The test plan of the test write mode and the data pattern of its files, on their own.
#include "engine/test_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/test_pattern.h"

namespace tvc {
namespace {

constexpr int64_t kK = 1024, kM = kK * 1024, kG = kM * 1024;

// Sizes: unit letters in either case, terms joined by '+' and '-'.
TEST(TestPlanSize, UnitsAndTerms) {
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {"0", 0},                         // an empty file is a valid size
      {"512", 512},                     // plain bytes
      {"1k", kK},                       // lower case unit
      {"1M+1", kM + 1},                 // a term added
      {"4M-1", 4 * kM - 1},             // a term taken off
      {"1G+512", kG + 512},             // the example of the help text
      {"2T", 2 * kG * kK},              // tebibytes
      {"1P", int64_t{1} << 50},         // pebibytes
      {"7E", int64_t{7} << 60},         // the largest unit still fits 64 bits
      {" 3K + 1 ", 3 * kK + 1},         // spaces around terms
      {"1M-1K-1K+2", kM - 2 * kK + 2},  // several terms in a row
  };
  for (const auto& c : cases) {
    int64_t v = -1;
    EXPECT_TRUE(ParseTestSize(c.text, &v)) << c.text;
    EXPECT_EQ(v, c.want) << c.text;
  }
}

// Sizes that are refused: empty terms, unknown units, negative totals, overflow.
TEST(TestPlanSize, Refusals) {
  for (const char* text : {"", "M", "1X", "1MB", "1.5G", "-1", "1M-2M", "1+", "+1", "8E",
                           "99999999999999999999", "1 M", "0x10"}) {
    int64_t v = 0;
    EXPECT_FALSE(ParseTestSize(text, &v)) << text;
  }
}

// Write and read plans that are accepted, with every field they set.
TEST(TestPlanParse, Accepted) {
  struct Case {
    const char* text;
    TestPlan want;
  } cases[] = {
      // the Part's example: 2 directories of 3 files of 1 GiB
      {"w=1G,2,3", {true, kG, 2, 3, 0, 1}},
      // a delete-on-close test, 4 loops, with the "0x" spelling of the options
      {"w=1M+1,1,1,0x4,4", {true, kM + 1, 1, 1, TEST_DELETE_ON_CLOSE, 4}},
      // the options without "0x", upper case W, spaces after the commas
      {"W=4K, 10, 20, 3", {true, 4 * kK, 10, 20, TEST_NO_PATTERN | TEST_FIXED_BUF, 1}},
      // an empty file size is allowed
      {"w=0,1,1", {true, 0, 1, 1, 0, 1}},
      // a loop count of 0 still runs once
      {"w=1K,1,1,0,0", {true, kK, 1, 1, 0, 1}},
      // a read test alone reads once
      {"r=", {false, 0, 0, 0, 0, 1}},
      // a read test with options and loops
      {"r=0,3", {false, 0, 0, 0, 0, 3}},
      {"R=2", {false, 0, 0, 0, TEST_FIXED_BUF, 1}},
  };
  for (const auto& c : cases) {
    TestPlan p;
    ASSERT_TRUE(ParseTestPlan(c.text, &p)) << c.text;
    EXPECT_EQ(p.write, c.want.write) << c.text;
    EXPECT_EQ(p.fileSize, c.want.fileSize) << c.text;
    EXPECT_EQ(p.nDirs, c.want.nDirs) << c.text;
    EXPECT_EQ(p.nFiles, c.want.nFiles) << c.text;
    EXPECT_EQ(p.opt, c.want.opt) << c.text;
    EXPECT_EQ(p.loop, c.want.loop) << c.text;
  }
}

// Everything else is a format error.
TEST(TestPlanParse, Refused) {
  for (const char* text : {
           "",                   // nothing
           "w",                  // no '='
           "x=1K,1,1",           // unknown kind
           "w=",                 // a write test without its fields
           "w=1K,1",             // too few fields
           "w=1K,0,1",           // no directories (the Part's example)
           "w=1K,1,0",           // no files
           "w=1K,-1,1",          // negative count
           "w=1K,1,1,8",         // an unknown option bit
           "w=1K,1,1,g",         // options not hexadecimal
           "w=1K,1,1,0,1,2",     // too many fields
           "w=1K,,1,1",          // an empty field
           "w=1K,1,1,",          // a trailing comma
           "w=1Q,1,1",           // a bad size
           "w=1K,3000000000,1",  // a count beyond 32 bits
           "r=0,1,2",            // too many read fields
           "r=x",                // read options not hexadecimal
           "/var/tmp/w=1K,1,1",  // a path made of a plan
       }) {
    TestPlan p;
    EXPECT_FALSE(ParseTestPlan(text, &p)) << text;
  }
}

uint64_t UnitAt(const std::vector<char>& b, size_t off) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[off + i]);
  return v;
}

// The pattern names the file at the start, every 800 bytes and at the end, and holds the file
// offset of every other unit, tagged in its high word.
TEST(TestPattern, MarkersAndOffsets) {
  const uint64_t id = 0x123456789abcULL;
  const int64_t fileOff = (int64_t{5} << 32) + 4096;  // an offset beyond 32 bits
  std::vector<char> b(2000, '\xee');
  FillTestPattern(b.data(), 1999, fileOff, id);  // not a whole number of units
  const uint64_t idBits = id << 16;
  EXPECT_EQ(UnitAt(b, 0), idBits | kTestMarkStart);
  EXPECT_EQ(UnitAt(b, 800), idBits | kTestMarkMiddle);
  EXPECT_EQ(UnitAt(b, 1600), idBits | kTestMarkMiddle);
  EXPECT_EQ(UnitAt(b, 1984), idBits | kTestMarkEnd);  // the last whole unit
  for (size_t off : {8u, 16u, 792u, 808u, 1976u}) {
    uint64_t pos = static_cast<uint64_t>(fileOff) + off;
    uint64_t want = ((uint64_t{5} | kTestOffsetTag) << 32) | (pos & 0xffffffffu);
    EXPECT_EQ(UnitAt(b, off), want) << off;
  }
  // The bytes after the last whole unit are left alone.
  for (size_t i = 1992; i < 2000; ++i) EXPECT_EQ(b[i], '\xee') << i;
}

// A chunk shorter than 32 bytes is left as it is.
TEST(TestPattern, ShortChunkUntouched) {
  std::vector<char> b(31, 'x');
  FillTestPattern(b.data(), 31, 0, 1);
  EXPECT_EQ(std::string(b.begin(), b.end()), std::string(31, 'x'));
  std::vector<char> c(32, 'x');
  FillTestPattern(c.data(), 32, 0, 1);
  EXPECT_EQ(UnitAt(c, 0), (uint64_t{1} << 16) | kTestMarkStart);
  EXPECT_EQ(UnitAt(c, 24), (uint64_t{1} << 16) | kTestMarkEnd);
}

}  // namespace
}  // namespace tvc
