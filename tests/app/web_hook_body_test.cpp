#include "app/web_hook_body.h"

#include <gtest/gtest.h>

namespace tvc {
namespace {

// JSON escaping: the design's characters, control characters and invalid UTF-8.
TEST(WebHookBody, JsonEscape) {
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"tab and line feed", "a\tb\nc", "a\\tb\\nc"},
      {"carriage return dropped", "line\r\nnext", "line\\nnext"},
      {"quote, slash, backslash", "say \"x\" a/b c\\d", "say \\\"x\\\" a\\/b c\\\\d"},
      {"UTF-8 kept", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"other control characters as \\u00XX",
       std::string("a\x01"
                   "b\x1f",
                   4),
       "a\\u0001b\\u001f"},
      {"a NUL byte too", std::string("a\0b", 3), "a\\u0000b"},
      {"invalid UTF-8 becomes U+FFFD", "x\xFFy\xC3", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
      {"an overlong sequence is invalid", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate is invalid", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonEscape(c.in), c.out) << c.what;
}

// Only $(body) and $(icon) are replaced; other names and malformed patterns stay; inserted
// text is not expanded again.
TEST(WebHookBody, TemplateExpansion) {
  struct Case {
    const char* what;
    const char* tmpl;
    const char* out;
  } cases[] = {
      {"the proposed template", "{\"text\":\"```$(body)```\"}", "{\"text\":\"```B$(icon)```\"}"},
      {"icon", "{\"icon_url\":\"$(icon)\",\"t\":\"$(body)\"}",
       "{\"icon_url\":\"I\",\"t\":\"B$(icon)\"}"},
      {"another name stays", "$(user) $(body)", "$(user) B$(icon)"},
      {"not a name", "$(bo dy) $() $(body1) $(body", "$(bo dy) $() $(body1) $(body"},
      {"case matters", "$(BODY)", "$(BODY)"},
      {"adjacent", "$(icon)$(icon)", "II"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandHookTemplate(c.tmpl, "B$(icon)", "I"), c.out) << c.what;
}

// The error text is cut at 2000 bytes to its first 1980 and marked.
TEST(WebHookBody, ErrorTextLimit) {
  EXPECT_EQ(HookErrorText(std::string(1999, 'e')), std::string(1999, 'e'));
  EXPECT_EQ(HookErrorText(std::string(2000, 'e')), std::string(1980, 'e') + "\ntoo many errors\n");
  EXPECT_EQ(HookErrorText(std::string(2500, 'e')), std::string(1980, 'e') + "\ntoo many errors\n");
  // A cut never splits a character: 989 two-byte characters and one more byte.
  std::string wide = "x";
  for (int i = 0; i < 1200; ++i) wide += "\xC3\xA9";
  std::string cut = HookErrorText(wide);
  EXPECT_EQ(cut.size(), 1979 + std::string("\ntoo many errors\n").size());
  EXPECT_EQ(cut.substr(1977, 2), "\xC3\xA9");
  // Header, errors and result in this order.
  EXPECT_EQ(HookLogText("H\r\n", "E\r\n", "R\r\n"), "H\r\nE\r\nR\r\n");
}

}  // namespace
}  // namespace tvc
