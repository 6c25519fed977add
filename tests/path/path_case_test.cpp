/*
 * Table tests for the case folding used in path keys. SimpleUpperCase maps one code point to its
 * simple capital, and UpperCaseUtf8 applies it to UTF-8 text while copying malformed bytes
 * unchanged. The rows pin down capitals that sit in another block, letters without a
 * single-character capital, and lower-case forms that must not fold onto ASCII letters.
 */
#include "path/path_case.h"

#include <gtest/gtest.h>

namespace tvc {
namespace {

struct UpperCase {
  char32_t in;
  char32_t out;
  const char* what;
};

TEST(SimpleUpperCase, Table) {
  // The Latin Extended-A rows check both pairings: U+0101 maps to U+0100 (odd lower case), while
  // U+013A maps to U+0139 (even lower case).
  const UpperCase cases[] = {
      {U'a', U'A', "ASCII letter"},
      {U'z', U'Z', "ASCII end"},
      {U'{', U'{', "ASCII non-letter"},
      {U'\u00e9', U'\u00c9', "Latin-1 e acute"},
      {U'\u00f7', U'\u00f7', "division sign stays"},
      {U'\u00ff', U'\u0178', "y diaeresis to Latin Extended-A"},
      {U'\u00df', U'\u00df', "sharp s has no simple capital"},
      {U'\u00b5', U'\u00b5', "micro sign stays"},
      {U'\u0101', U'\u0100', "a macron (odd lower)"},
      {U'\u013a', U'\u0139', "l acute (even lower)"},
      {U'\u0131', U'\u0131', "dotless i does not fold onto ASCII I"},
      {U'\u017e', U'\u017d', "z caron"},
      {U'\u017f', U'\u017f', "long s does not fold onto ASCII S"},
      {U'\u03b1', U'\u0391', "Greek alpha"},
      {U'\u03c2', U'\u03a3', "final sigma"},
      {U'\u03ac', U'\u0386', "alpha with tonos"},
      {U'\u03ce', U'\u038f', "omega with tonos"},
      {U'\u0430', U'\u0410', "Cyrillic a"},
      {U'\u0451', U'\u0401', "Cyrillic io"},
      {U'\u0463', U'\u0462', "Cyrillic yat"},
      {U'\u04cf', U'\u04c0', "palochka"},
      {U'\u0410', U'\u0410', "capital stays"},
      {U'\u65e5', U'\u65e5', "CJK stays"},
  };
  // Each failure names its row through the what text.
  for (const auto& c : cases) EXPECT_EQ(SimpleUpperCase(c.in), c.out) << c.what;
}

struct Utf8Case {
  std::string in;
  std::string out;
  const char* what;
};

TEST(UpperCaseUtf8, Table) {
  // Well-formed letters keep their byte length here, e.g. y diaeresis stays two bytes as C3 BF
  // becomes C5 B8. Truncated, overlong and surrogate sequences are copied byte for byte, and
  // folding carries on after them.
  const Utf8Case cases[] = {
      {"abc/Def", "ABC/DEF", "ASCII"},
      {"\xC3\xA9", "\xC3\x89", "two-byte letter"},
      {"\xC3\xBF", "\xC5\xB8", "y diaeresis keeps two bytes"},
      {"\xFF"
       "a",
       "\xFF"
       "A",
       "stray byte passes"},
      {"\xC3", "\xC3", "truncated sequence passes"},
      {"\xC0\xA1", "\xC0\xA1", "overlong form passes"},
      {"\xED\xA0\x80", "\xED\xA0\x80", "surrogate passes"},
      {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X", "four-byte character kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpperCaseUtf8(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace tvc
