// What a refused command line most likely meant: the nearest option name for a misspelling,
// the '=' an option needs, the commands "--cmd=" knows. The hints follow the message of the
// refusal, so that a user sees at once what to type instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmdline/mode_table.h"

namespace tvc::cmdline {

// The edit distance of two names (letters folded; an exchange of two neighbours counts once).
size_t NameDistance(std::string_view a, std::string_view b);

// A hint for an argument that is no option ("--exlude=x", "--cmd", "-v"); empty when there is
// nothing useful to say.
std::string UnknownOptionHint(std::string_view arg);

// The commands of `modes` for an unknown "--cmd=" value, with the nearest one first when there
// is a close one.
std::string CommandHint(const std::vector<ModeRow>& modes, std::string_view name);

// Why arguments remain after the source paths; `rest` starts with the first argument that is
// not a source.
std::string TrailingArgumentReason(const std::vector<std::string>& rest);

}  // namespace tvc::cmdline
