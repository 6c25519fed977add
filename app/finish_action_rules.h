// The decisions of a finish action that do not touch the system: which of its steps run after
// a job, how its command text becomes programs with arguments, the power command and the text
// of the grace countdown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/job_record.h"

namespace tvc {

struct FinishSteps {
  bool sound = false;
  bool commands = false;
  bool hook = false;
  bool power = false;
};

// The steps of `a` that run after a job with or without errors. `hookConfigured`: both the
// hook URL and its body template are set. A power action after errors is suppressed by
// FA_POWER_NOT_ON_ERR, the bit the action's "don't execute if an error occurred" option
// stores.
FinishSteps SelectFinishSteps(const FinAct& a, bool hasErrors, bool hookConfigured);

// Splits the command text of an action into commands at ';' and each command into its
// program and arguments at blanks. Double quotes group (a ';' or a blank inside them is
// text) and are removed; nothing else is special: "$(...)", single quotes, '|' and '>' stay
// text, since no shell ever sees them. Empty commands are dropped; a quoted empty argument
// ("") stays as an empty argument.
std::vector<std::vector<std::string>> SplitFinActCommands(std::string_view cmd);
// Splits one command at blanks as above.
std::vector<std::string> SplitCommand(std::string_view command);

// The program and arguments of a power command taken from its setting. A forced action
// (FA_FORCE) adds "-i" (ignore inhibitors) when the program is systemctl or loginctl, whose
// power verbs accept it; other commands are run as configured.
std::vector<std::string> PowerCommandArgv(std::string_view setting, bool force);

// The countdown shown before a power action of `flags`: the action's line, then either the
// seconds left or, while another instance runs, that it waits for it. The two lines are
// joined by CR LF.
std::string CountdownText(uint32_t flags, int secondsLeft, bool waitingForOthers);

}  // namespace tvc
