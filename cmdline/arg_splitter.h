// Splits a command text into arguments.
//
// Used for command strings and for tests; on POSIX the process arguments arrive already split
// by the shell. The rules are deliberately simple and have no escape character, so a path that
// ends in a backslash before a closing quote stays as written:
// - blanks and tabs separate arguments; runs of them are skipped;
// - a double quote switches between outside and inside quotes; inside, blanks and tabs are
//   ordinary characters; the quote characters themselves are dropped ("" is an empty argument);
// - trailing blanks of each argument are removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tvc::cmdline {

std::vector<std::string> SplitArgs(std::string_view text);

}  // namespace tvc::cmdline
