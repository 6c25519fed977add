// Matching of option names and reading of option values.
//
// Options are written "--name" or "--name=value" on POSIX ("/name" on Windows); these
// functions see the argument without its prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tvc::cmdline {

// The option text after its prefix: "--acl=1" gives "acl=1", and on Windows "/acl=1" too. No
// value for a lone "--" (the end of the options) or for an argument that is not an option (a
// path such as "/home/x" on POSIX).
std::optional<std::string_view> OptionText(std::string_view arg);

// True when `text` (an option without prefix) is the option `name`: its first characters equal
// the name without regard to ASCII case, and either the name ends in '=' or the text ends right
// after the name or continues with '='. So "acl" matches "acl" and "ACL=0" but not "aclx";
// "logfile=" must be tried before "log", which takes only "log" and "log=...".
bool MatchOption(std::string_view text, std::string_view name);

// The value of a matched option: the text after the name, with one leading '=' skipped when
// the name itself does not end in '='.
std::string_view OptionValue(std::string_view text, std::string_view name);

// Boolean value rule: empty or "TRUE" (any case) gives 1, "FALSE", "NO" or "OFF" (any case)
// give 0, a value that starts with a decimal digit gives its number ("0x" hexadecimal, a
// leading 0 octal, else decimal; the number ends at the first character that does not fit),
// anything else gives 1.
int64_t BoolValue(std::string_view value);

// The words that switch an option on ("true", "yes", "on") or off ("false", "no", "off"),
// without regard to ASCII case.
bool IsTrueWord(std::string_view value);
bool IsFalseWord(std::string_view value);

// True when `value` is a switch value: empty, one of the words above, or a whole number
// (decimal, or hexadecimal after "0x"). Anything else ("maybe") is a mistake to refuse.
bool IsSwitchValue(std::string_view value);
// How the switch values are named in messages and help texts.
inline constexpr std::string_view kSwitchWords = "on, off, true, false, yes, no, 1 or 0";

// The number at the start of `text` with base detection as above, and an optional sign.
// Characters after the number are ignored; no digit gives 0.
int64_t LeadingNumber(std::string_view text, int base = 0);

}  // namespace tvc::cmdline
