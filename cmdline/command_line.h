// The command-line parser: turns the argument vector into the job form and the run options.
//
// Arguments are options first ("--name" or "--name=value"), then the source paths, then at
// most one "--to=DIR". A lone "--" ends the options; everything after it is a source path.
// Any other argument is a path, so "/home/x" is a source. Options are matched in a fixed
// order (the first match handles the argument); a later option overrides an earlier one that
// writes the same field, and "--job=" loads a stored job at its own position.
//
// Every refused option stops the parse at once and is reported through the host with a text
// and a title; nothing is started afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmdline/job_form.h"
#include "cmdline/mode_table.h"

namespace tvc::cmdline {

// What the parser needs from the controller.
class CommandLineHost {
 public:
  virtual ~CommandLineHost() = default;
  // Reports a message; `title` may be empty.
  virtual void ReportMessage(std::string_view text, std::string_view title) = 0;
  // Loads the stored job titled `title` (ASCII case-insensitive) into the form and options
  // (see LoadStoredJob; form->jobTitle names the job when it was loaded). False when there is
  // no such job.
  virtual bool LoadJob(std::string_view title, JobForm* form, OptionFields* opts) = 0;
  // Index of the finish action titled `title`: exactly, or for a built-in action its title in
  // any of the program's languages; -1 when there is none.
  virtual int FindFinAct(std::string_view title) = 0;
  // The titles of the finish actions, joined by ", " (for the message that refuses a title).
  virtual std::string FinActTitles() = 0;
};

enum class ParseOutcome {
  kStartJob,    // the form describes a job: StartJob should run it
  kNoSource,    // no source, or a copy mode without destination (usage reported in mode 3)
  kNoExec,      // "--no_exec" was given for an otherwise complete job (usage reported)
  kFailed,      // a refused option; the message is reported
  kSelfInfo,    // "--selfinfo": print the build information
  kUpdOnly,     // "--upd_only": nothing to do on this platform
  kHelp,        // "--help": print the usage text
  kVersion,     // "--version": print the version line
  kDriveInfo,   // "--drive_info PATH...": print the drive grouping of the paths
  kSumResults,  // "--sum_results FILE...": print the combined result of a split job's parts
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kFailed;
  std::vector<std::string> driveInfoPaths;  // kDriveInfo only
  std::vector<std::string> sumResultPaths;  // kSumResults only
};

// The runMode a command line asks for ("--no_ui[=N]" among the leading options, last one
// wins); `current` when there is none.
int PreScanRunMode(const std::vector<std::string>& args, int current);

// The "--result_json=FILE" among the leading options (last one wins; "" when there is none),
// found before the parse so that even a refused command line leaves its result there.
std::string PreScanResultJson(const std::vector<std::string>& args);

// Parses `args` (without the program name) into `form` and `opts`, which hold their initial
// values. `modes` is the mode table. Reports refusals through `host`.
ParseResult ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<ModeRow>& modes, JobForm* form, OptionFields* opts,
                             CommandLineHost* host);

}  // namespace tvc::cmdline
