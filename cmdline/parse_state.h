// The state of one command-line parse, shared by the parser loop and the option handlers.
//
// Internal to cmdline/: the parser (command_line.cpp) owns one ParseState per parse and hands
// it to the handler of every option row (option_handlers.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command_line.h"
#include "cmdline/job_form.h"
#include "cmdline/mode_table.h"
#include "path/path_array.h"

namespace tvc::cmdline {

// What an option handler tells the parser loop.
enum class OptStep {
  kNext,  // handled; go on with the next argument
  kFail,  // refused; the message is reported and the parse ends
  kEnd,   // the parse ends here with result.outcome (help, version, ...)
  kSkip,  // this row does not take the argument now; try the rows after it
};

struct ParseState {
  ParseState(const std::vector<ModeRow>& m, JobForm* f, OptionFields* o, CommandLineHost* h)
      : modes(m), form(*f), opts(*o), host(h) {}

  // The usage text in interactive run mode 0, else empty: console messages stay short.
  std::string_view UsageForMessage() const;
  OptStep Refuse(std::string_view text, uint16_t titleId);
  OptStep NotRecognized(std::string_view arg);
  // Refuses the value of an option: names the option, the value as given and what the option
  // allows.
  OptStep RefuseValue(std::string_view arg, std::string_view value, std::string_view allowed);
  // Reads a switch value (empty, on/off, true/false, yes/no or a whole number) into `out`;
  // any other text is refused.
  bool Switch(std::string_view arg, std::string_view value, int64_t* out);
  OptStep RefuseEmptyDest();
  OptStep End(ParseOutcome o) {
    result.outcome = o;
    return OptStep::kEnd;
  }

  const std::vector<ModeRow>& modes;
  JobForm& form;
  OptionFields& opts;
  CommandLineHost* host;
  ParseResult result;
  PathArray sources;  // from "--srcfile=" and "--srcfile_w=", then the positional sources
  bool jobGiven = false, toGiven = false, iniGiven = false, internalRun = false;
  bool noExec = false, estimate = false, estimateGiven = false;
  bool filterGiven = false, extFilterGiven = false;
};

}  // namespace tvc::cmdline
