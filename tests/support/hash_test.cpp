#include "support/hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tvc {
namespace {

// Pinned values: computed once by this implementation (and cross-checked against an
// independent script while the table was generated). They guard against any change of the
// table or the arithmetic, since the values are shared between program instances.
struct Pinned {
  std::string data;
  uint32_t h32;
  uint64_t h64;
};

TEST(MakeHash, PinnedValues) {
  const Pinned cases[] = {
      {"", 0x15214E68u, 0x645C2BE007BB4562ull},      // empty input: table entry and tail only
      {"a", 0x7FBE5036u, 0x8E6947ED71F552E8ull},     // one tail byte
      {"abc", 0x30B699E6u, 0xA9384F7FC38B68C8ull},   // three tail bytes
      {"abcd", 0x0BD21EF2u, 0xB60D7E44C673532Eull},  // one whole 32-bit word
      {"C:\\DATA", 0xF194BA87u, 0x768BEAC5DC95C768ull},
      {"The quick brown fox jumps over the lazy dog", 0x703CB286u, 0xAD479C43A83ACA37ull},
      {"\\\\SERVER\\SHARE\\", 0x39A9427Fu, 0x1779A64937F481D2ull},  // whole 64-bit words
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeHash(c.data.data(), c.data.size()), c.h32) << c.data;
    EXPECT_EQ(MakeHash64(c.data.data(), c.data.size()), c.h64) << c.data;
  }
}

// Pairs that must hash differently in both functions.
TEST(MakeHash, TailRulesSeparateNearInputs) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> pairs[] = {
      {""s, "\0"s},                            // length only: empty vs one zero byte
      {"abc"s, "abc\0"s},                      // a trailing zero byte is not padding
      {"abcdefg"s, "abcdefg\0"s},              // same at the 64-bit tail boundary
      {"abcd"s, "abce"s},                      // last byte of a whole 32-bit word
      {"abcdefgh"s, "abcdefgi"s},              // last byte of a whole 64-bit word
      {"abcde"s, "abcdf"s},                    // last byte of a tail
      {"\x11"s, "\x11\x11"s},                  // tail byte equal to the filler byte
      {"\x44\x44\x44"s, "\x44\x44\x44\x44"s},  // input equal to the 32-bit r=0 filler
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_NE(MakeHash(a.data(), a.size()), MakeHash(b.data(), b.size())) << a.size();
    EXPECT_NE(MakeHash64(a.data(), a.size()), MakeHash64(b.data(), b.size())) << a.size();
  }
}

// Every prefix length 0..17 of one text gives a distinct value: covers all tail sizes of
// both functions and the step from tail to whole word.
TEST(MakeHash, PrefixLengthsAllDistinct) {
  const std::string text = "0123456789abcdefgh";
  std::set<uint32_t> seen32;
  std::set<uint64_t> seen64;
  for (size_t n = 0; n <= 17; ++n) {
    EXPECT_TRUE(seen32.insert(MakeHash(text.data(), n)).second) << n;
    EXPECT_TRUE(seen64.insert(MakeHash64(text.data(), n)).second) << n;
  }
}

// The hash reads exactly `len` bytes: bytes after the length do not matter.
TEST(MakeHash, IgnoresBytesPastLength) {
  const char a[] = "abcdefghijXX";
  const char b[] = "abcdefghijYY";
  EXPECT_EQ(MakeHash(a, 10), MakeHash(b, 10));
  EXPECT_EQ(MakeHash64(a, 10), MakeHash64(b, 10));
}

}  // namespace
}  // namespace tvc
