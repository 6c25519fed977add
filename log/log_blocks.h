// The blocks a job writes into the main log, its file log and onto the console: the header,
// the job text and the result block. Pure text builders: every block is UTF-8 with CR LF line
// ends, built from the fields it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time.h"

namespace tvc {

// Rules that frame a job's record (49 characters each).
inline constexpr std::string_view kRuleEquals = "=================================================";
inline constexpr std::string_view kRuleDashes = "-------------------------------------------------";

struct LogHeaderFields {
  std::string_view programName;  // "tvc"
  std::string_view version;      // "5.7.8"
  std::string_view elevation;    // " (Admin)" or empty
  platform::CalendarTime startTime;
  std::string_view jobText;          // BuildJobText's text, empty without a job
  std::string_view fileLogName;      // the file log of this job, empty without one
  std::string_view lastFileLogName;  // the file log of the previous job
  int finActIndex = 0;               // the finish action; 0 "Normal" and -1 none show no line
  std::string_view finActTitle;
};

// The header: the '=' rule, the start line, the job text, the file-log line (of this job with
// showFileLog, else of the previous job with showLastFileLog), then the finish-action line and
// the '-' rule, or the '-' rule alone when there was a job text or a file-log line of this job.
std::string BuildHeader(const LogHeaderFields& f, bool showFileLog, bool showLastFileLog);

struct JobTextFields {
  std::vector<std::string> sources;
  std::string dest;
  std::string includeText, excludeText;  // the filter texts, ';'-separated patterns
  std::string commandText;               // display text of the mode row: "Diff (Size/Date)"
  bool deleteMode = false;               // no destination line; wipe words instead of verify
  bool verifyMode = false;               // comparing trees: no "(with ...)" part
  bool acl = false, altStream = false, wipeDelete = false, wipeDeleteNsa = false;
  bool verify = false, verifyFull = false;
  bool listingLog = false;  // a listing run that still writes a file log
  std::string jobTitle;     // title of the stored job loaded with "--job=", if any
};

// "<Source>  a; b", "<DestDir> d", "<Include> ...", "<Exclude> ...", "<Command> ..." with the
// "(with ...)" options, "<JobName> ...", each line ending in CR LF.
std::string BuildJobText(const JobTextFields& f);

struct ResultFields {
  bool errorTextSeen = false;  // the engine reported at least one error text
  int64_t errFiles = 0, errDirs = 0;
  std::string_view statusText;  // the statistics block
  std::string_view resultText;  // "(ErrFiles : n / ErrDirs : n)"
  platform::CalendarTime endTime;
};

// The result block: " No Errors" for a clean job (after an empty line in the file log and on
// the console), an empty line, the statistics, an empty line and the result line with the end
// time, then an empty line.
std::string BuildResult(const ResultFields& f, bool forFileLog);

// "%d/%02d/%02d %02d:%02d:%02d" of a calendar time.
std::string LogTimeText(const platform::CalendarTime& t);

}  // namespace tvc
