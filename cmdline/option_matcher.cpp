/*
 * Splits an option argument into prefix, name and value, and reads switch and number values.
 * OptionText removes the prefix; MatchOption and OptionValue then work on that prefix-free text.
 * IsSwitchValue decides whether a value is acceptable as a switch, BoolValue turns it into a
 * number, and LeadingNumber parses digits.
 */
#include "cmdline/option_matcher.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/path_style.h"
#include "support/strings.h"

namespace tvc::cmdline {

std::optional<std::string_view> OptionText(std::string_view arg) {
  // A lone "--" has size 2 and so yields no value.
  if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') return arg.substr(2);
  if (platform::kSlashOptions && arg.size() > 1 && arg[0] == '/') return arg.substr(1);
  return std::nullopt;
}

bool MatchOption(std::string_view text, std::string_view name) {
  if (!AsciiCaseStartsWith(text, name)) return false;
  if (!name.empty() && name.back() == '=') return true;
  // For "ACL=0" and "acl" the prefix test passes and text[3] is '=', so it matches; "aclx" fails
  // since text[3] is 'x'.
  return text.size() == name.size() || text[name.size()] == '=';
}

std::string_view OptionValue(std::string_view text, std::string_view name) {
  std::string_view v = text.substr(name.size());
  // "log=1" with "log" gives "1"; with a name ending in '=', as "logfile=", the value already
  // starts after the '='. Only one '=' is skipped: "log==x" gives "=x".
  if ((name.empty() || name.back() != '=') && !v.empty() && v[0] == '=') v.remove_prefix(1);
  return v;
}

int64_t LeadingNumber(std::string_view text, int base) {
  std::string s(text);  // strtoll needs a terminated string
  // The end pointer is not requested, so trailing characters are ignored and errno is not checked
  // after the call.
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, base);
  return static_cast<int64_t>(v);
}

bool IsTrueWord(std::string_view value) {
  return AsciiCaseEq(value, "TRUE") || AsciiCaseEq(value, "YES") || AsciiCaseEq(value, "ON");
}

bool IsFalseWord(std::string_view value) {
  return AsciiCaseEq(value, "FALSE") || AsciiCaseEq(value, "NO") || AsciiCaseEq(value, "OFF");
}

bool IsSwitchValue(std::string_view value) {
  if (value.empty() || IsTrueWord(value) || IsFalseWord(value)) return true;
  size_t start = 0;
  // "0x" alone has size 2, so it is not hex and its 'x' then fails the digit test: false.
  bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  if (hex) start = 2;
  for (size_t i = start; i < value.size(); ++i) {
    char c = value[i];
    bool digit = c >= '0' && c <= '9';
    bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hexLetter)) return false;
  }
  return true;
}

int64_t BoolValue(std::string_view value) {
  if (value.empty() || AsciiCaseEq(value, "TRUE")) return 1;
  if (IsFalseWord(value)) return 0;
  // "2abc" gives 2 and "0" gives 0; "-1" starts with '-', not a digit, and falls through to 1.
  if (value[0] >= '0' && value[0] <= '9') return LeadingNumber(value);
  return 1;
}

}  // namespace tvc::cmdline
