// The option table: one row per command-line option, in matching order.
//
// The parser matches every option argument against the rows in order (the first row whose
// name matches handles it); `tvc --help` prints one line per row; the test of the manual page
// and of the bash completion reads the same rows. A new option is one new row here and its
// handler, nothing else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tvc::cmdline {

struct ParseState;
enum class OptStep;

// Handles a matched option. `value` is the text after the name (one leading '=' skipped when
// the name does not end in '='); `arg` is the whole argument as given.
using OptionHandler = OptStep (*)(ParseState& st, std::string_view value, std::string_view arg);

// Who an option is for.
enum class OptionAudience : uint8_t {
  kUser,      // offered in --help, the manual page and the completion
  kInternal,  // accepted for compatibility with the Windows front end, its updater and shell
              // integration; listed only in the manual page
};

struct OptionRow {
  std::string_view name;       // as matched: "acl", "cmd=" (a trailing '=' needs a value)
  char shortName;              // single-dash alias ("-h"), 0 for none
  std::string_view valueHint;  // how the value is written in help texts: "[=B]", "NAME", ""
  std::string_view help;       // what the option does, one line
  OptionHandler handle;
  OptionAudience audience;
};

// All rows in matching order: names that are prefixes of others come later ("logfile="
// before "log", "to_date=" before "to=").
std::span<const OptionRow> OptionTable();

// The row whose single-dash alias is `c`; null when there is none.
const OptionRow* FindShortOption(char c);

// The option as a user writes it: "--" followed by the name without its '=' ("--cmd").
std::string OptionSpelling(const OptionRow& row);

}  // namespace tvc::cmdline
