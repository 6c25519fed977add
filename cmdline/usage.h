// The usage text: printed for a run without arguments and for --help, and reported when a
// command line names no job.
#pragma once

#include <string>

namespace tvc::cmdline {

// The usage text, lines joined by CR LF, ending with CR LF.
const std::string& UsageText();
// What "--help" prints: the usage text followed by one line per option of the option table
// that is meant for users, saying what it does.
std::string HelpText();
// The same with one more CR LF in front, as messages append it after their own line.
const std::string& UsageTextForMessage();

}  // namespace tvc::cmdline
