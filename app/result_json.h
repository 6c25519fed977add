// The machine-readable result of a run ("--result_json=FILE"): one JSON object with the
// command, the sources and destination, start and end times, the exit status, the rates of the
// result block (in bytes and files per second) and every counter of the estimate and execution
// blocks. Written at the end of every run that got as far as reading the file name, also when
// the command line was refused or the job could not start (then "reason" says why). Written
// atomically (a temporary
// file renamed over FILE), so a reader never sees half an object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/trans_info.h"
#include "platform/status.h"

namespace tvc {

struct ResultJsonFields {
  std::string command;      // "diff"
  int32_t mode = 0;         // the engine mode of the command (for the rates)
  std::string commandText;  // "Diff (Size/Date)"
  std::vector<std::string> sources;
  std::string destination;
  int64_t startTime = 0;  // FILETIME when the engine started; 0 when it never did
  int64_t endTime = 0;    // FILETIME when the job ended
  // A listing run: the counters say what the job would do; nothing was changed.
  bool listing = false;
  int exitStatus = 0;    // the process's exit status: 0 or 255
  bool started = false;  // the engine ran
  bool cancelled = false;
  std::string reason;     // why the job did not run or could not start; "" when it ran
  std::string fileLog;    // the job's file log, "" without one
  std::string errorText;  // the engine's error text (lines ending in CR LF)
  TransInfo info;         // the final snapshot
  // What the statistics lines depend on besides the counters (so that --sum_results can
  // build them again): the job record's flag words and the rate unit setting.
  uint64_t flags = 0;
  uint32_t verifyFlags = 0;
  int notate = 0;
  int32_t partIndex = 1;  // "--part=K/N"; 1 of 1 for a whole job
  int32_t partCount = 1;
};

// The object as text (pretty-printed, ending in a line feed).
std::string BuildResultJson(const ResultJsonFields& f);
// Writes `text` to `path` through a temporary file in the same directory and a rename.
Status WriteResultJson(const std::string& path, const std::string& text);

// ISO 8601 UTC text of a FILETIME with milliseconds ("2026-12-16T16:22:55.123Z").
std::string IsoUtcTime(int64_t fileTime);
// The FILETIME of such a text; false when it is not one.
bool ParseIsoUtcTime(std::string_view text, int64_t* fileTime);

// One counter block of a result object by the names the result uses ("execution",
// "estimate"); false when a counter is missing or not a whole number.
class ResultCounters {
 public:
  static std::vector<const char*> Names();
  static int64_t TotalTrans::*Field(size_t i);
};

}  // namespace tvc
