#include "support/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tvc {
namespace {

// U+1F600 (four UTF-8 bytes, a surrogate pair in UTF-16) and U+00E9 (two bytes).
const std::string kSmile = "\xF0\x9F\x98\x80";
const std::u16string kSmile16 = u"\U0001F600";

TEST(Encoding, RoundTripsValidText) {
  std::string text = "abc \xC3\xA9 \xE2\x82\xAC " + kSmile;
  std::u16string wide = U8toW(text);
  EXPECT_EQ(wide, u"abc \u00E9 \u20AC " + kSmile16);
  EXPECT_EQ(WtoU8(wide), text);
  EXPECT_EQ(U16Length(text), wide.size());
}

// Invalid input is replaced by U+FFFD, one per offending byte or unpaired surrogate.
TEST(Encoding, ReplacesInvalidInput) {
  struct Case {
    std::string utf8;
    std::u16string expect;
  } cases[] = {
      {"a\xE9z", u"a\uFFFDz"},                            // Latin-1 byte inside ASCII
      {"\x80", u"\uFFFD"},                                // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong form of '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // surrogate encoded in UTF-8
      {"\xE2\x82", u"\uFFFD\uFFFD"},                      // sequence cut by the end
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(U8toW(c.utf8), c.expect) << c.utf8;
  // Unpaired surrogates in UTF-16: a lone high one, a lone low one.
  EXPECT_EQ(WtoU8(std::u16string(u"a") + char16_t(0xD800) + u"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(WtoU8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

// Bounded WtoU8: result length, buffer content, and the "needed" form.
TEST(Encoding, BoundedWtoU8) {
  struct Case {
    std::u16string src;
    int size;
    int ret;
    std::string content;
  } cases[] = {
      {kSmile16, 4, 0, ""},      // a four-byte character does not fit 3 bytes + terminator
      {kSmile16, 5, 4, kSmile},  // 4 bytes + terminator fit
      {u"abc", 1, 0, ""},        // size 1: empty string at once
      {u"abc", 3, 2, "ab"},      // plain truncation
      {u"a\u00E9", 3, 1, "a"},   // never half of a two-byte character
      {u"abc", 10, 3, "abc"},    // fits
  };
  for (const Case& c : cases) {
    char buf[16];
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(WtoU8(c.src, buf, c.size), c.ret);
    EXPECT_EQ(std::string(buf), c.content);
  }
  EXPECT_EQ(WtoU8(u"abc", nullptr, 0), 4);  // needed size includes the terminator
  char b[4];
  EXPECT_EQ(WtoU8(kSmile16, b, 0), 5);  // size 0 also asks for the size
}

// Bounded U8toW never ends in an unpaired high surrogate and needs no terminated source.
TEST(Encoding, BoundedU8toW) {
  struct Case {
    std::string src;
    int size;
    int ret;
    std::u16string content;
  } cases[] = {
      {"a" + kSmile, 3, 1, u"a"},  // the pair needs two units: dropped whole
      {"a" + kSmile, 4, 3, u"a" + kSmile16},
      {"abcdef", 4, 3, u"abc"},
      {"", 4, 0, u""},
  };
  for (const Case& c : cases) {
    char16_t buf[16];
    EXPECT_EQ(U8toW(c.src, buf, c.size), c.ret);
    EXPECT_EQ(std::u16string(buf), c.content);
  }
  const char unterminated[3] = {'x', 'y', 'z'};
  char16_t buf[8];
  EXPECT_EQ(U8toW(std::string_view(unterminated, 2), buf, 8), 2);
  EXPECT_EQ(std::u16string(buf), u"xy");
  EXPECT_EQ(U8toW(kSmile, nullptr, 0), 3);  // pair + terminator
}

// The lax detection rule that tells UTF-8 list files from 8-bit ones.
TEST(Encoding, IsUTF8) {
  struct Case {
    std::string text;
    bool expect;
  } cases[] = {
      {"", true},                                 // empty text is UTF-8
      {"plain ascii", true},                      // pure ASCII
      {"caf\xC3\xA9 " + kSmile, true},            // correct UTF-8
      {"caf\xE9x", false},                        // Latin-1 0xE9 followed by an ASCII letter
      {"\x80\x80", true},                         // lax: 0x80 accepted as a lead byte
      {"\xF8\x80\x80\x80\x80", false},            // lead byte above 0xF7
      {"\xE2\x82", false},                        // sequence cut by the end
      {std::string("\xE2\x82\0\xAC", 4), false},  // sequence cut by a zero byte
      {std::string("ok\0\xFF", 4), true},         // the walk stops at the first zero byte
  };
  for (const Case& c : cases) EXPECT_EQ(IsUTF8(c.text), c.expect) << c.text;
}

TEST(Encoding, Latin1toU8) {
  EXPECT_EQ(Latin1toU8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(Latin1toU8("\xFF\x80"), "\xC3\xBF\xC2\x80");
  EXPECT_TRUE(IsUTF8(Latin1toU8("\xA0\xFF\x81")));
}

// Cut positions never split a sequence; invalid bytes count as single characters.
TEST(Encoding, Utf8CutLength) {
  std::string s = "ab\xC3\xA9" + kSmile;  // a b é 😀 : boundaries 0 1 2 4 8
  int expect[] = {0, 1, 2, 2, 4, 4, 4, 4, 8};
  for (size_t len = 0; len <= 8; ++len) EXPECT_EQ(Utf8CutLength(s, len), expect[len]) << len;
  EXPECT_EQ(Utf8CutLength("\x80\x80\x80\x80\x80", 3), 3u);
  EXPECT_EQ(Utf8CutLength("abc", 10), 3u);
}

}  // namespace
}  // namespace tvc
