#include "path/quoted_tok.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvc {
namespace {

std::vector<std::string> Tokens(std::string text, const char* seps, bool removeQuote) {
  std::vector<std::string> out;
  char* save = nullptr;
  for (char* t = QuotedTok(text.data(), seps, &save, removeQuote); t != nullptr;
       t = QuotedTok(nullptr, seps, &save, removeQuote)) {
    out.emplace_back(t);
  }
  return out;
}

using Toks = std::vector<std::string>;

struct TokCase {
  const char* what;
  const char* text;
  const char* seps;
  bool removeQuote;
  Toks expected;
};

TEST(QuotedTok, Table) {
  const TokCase cases[] = {
      // Command strings: blank-separated words, a quoted word keeps its blanks.
      {"command", "  prog \"a b\"  c ", " ", true, {"prog", "a b", "c"}},
      // Quotes kept when asked.
      {"keep quotes", "prog \"a b\"", " ", false, {"prog", "\"a b\""}},
      // Quotes in the middle of a word join its parts.
      {"mid-word quote", "x\"y z\"w;v", ";", true, {"xy zw", "v"}},
      // Separators after the last token leave nothing more.
      {"trailing seps", "a;;;", ";", true, {"a"}},
      // An empty separator set returns the whole rest once.
      {"no seps", " a;b ", "", true, {" a;b "}},
      // Nothing but blanks: no token.
      {"blanks", "   ", ";", true, {}},
      // A token of only quotes is an empty token.
      {"empty quotes", "\"\"", ";", true, {""}},
      // UTF-8 text is left intact around ASCII separators.
      {"utf8", "\xC3\xA9t\xC3\xA9;\xE6\x97\xA5", ";", true, {"\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Tokens(c.text, c.seps, c.removeQuote), c.expected);
  }
}

// Once the string is used up, the saved position is null and further calls return null.
TEST(QuotedTok, SavedPositionEndsNull) {
  std::string text = "a;b";
  char* save = nullptr;
  EXPECT_STREQ(QuotedTok(text.data(), ";", &save, true), "a");
  EXPECT_NE(save, nullptr);
  EXPECT_STREQ(QuotedTok(nullptr, ";", &save, true), "b");
  EXPECT_EQ(save, nullptr);
  EXPECT_EQ(QuotedTok(nullptr, ";", &save, true), nullptr);
}

}  // namespace
}  // namespace tvc
