// What the command line (and a stored job) says about the job to run.
//
// JobForm holds the job's parameters as text and switches, as a user would fill them in;
// OptionFields holds the controller's run options. Both start from the configuration when the
// controller is created; options and "--job=" overwrite them; StartJob reads them to compose
// the engine's job record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvc::cmdline {

struct JobForm {
  int modeIndex = -1;      // row of the mode table
  std::string sourceText;  // one path per line, lines joined by CR LF: for display and logs
  // The same sources as separate paths: what the job uses. A name may hold any byte but NUL
  // (a newline, a double quote, leading or trailing spaces), so the list is never rebuilt by
  // splitting sourceText; empty only when the text was set by something that has no list.
  std::vector<std::string> sources;
  std::string destText;
  std::string bufSizeText;  // decimal MiB
  bool nonstop = true;      // continue after errors
  bool verify = false;
  bool estimate = false;
  bool acl = false;
  bool stream = false;  // alternate data streams (xattrs on POSIX)
  bool wipeDelete = false;
  bool filterEnabled = false;
  bool extendedFilter = false;           // the date and size filter fields are active
  std::string includeText, excludeText;  // patterns separated by ';'
  std::string fromDateText, toDateText, minSizeText, maxSizeText;  // at most 127 characters used
  std::string jobTitle;  // title of the stored job loaded with "--job=", if any
};

struct OptionFields {
  int runMode = 3;    // 3 console; 1 or 2 from "--no_ui"
  int autoClose = 0;  // 0 none, 1 close on success, 2 always; 3, 4 end states
  bool logEnabled = true;
  int fileLogMode = 1;  // 0 none, 1 generated name, 2 fileLogName
  std::string fileLogName;
  std::string logFileName;
  int reparse = 1;
  int forceStart = 0;  // 0 wait for a run slot, 1 never wait, 2 wait with forceStartLimit
  int forceStartLimit = 0;
  int skipEmptyDir = 1;
  int speedLevel = 11;  // 11 full, 10 automatic slow-down, 1..9 throttled, 0 suspended
  int lowIo = 0;
  int linkDest = 0;
  int linkHashSize = 300000;
  int recreate = 0;
  int reflink = 1;  // clone files where the volumes can (0: every copy gets blocks of its own)
  int verifyInfo = 0;
  int diskMode = 0;   // 0 auto, 1 same disk, 2 different disks
  int dlsvtMode = 0;  // 0 none, 1 auto, 2 always
  int64_t timeAllowMs = 0;
  bool noConfirmDel = false;
  bool noConfirmStop = false;
  uint32_t finishNotify = 1;
  int finActIndex = 0;  // finish action to run at the end; -1 none
  // Asked for on the command line ("--log", "--logfile=", "--filelog"): a log that cannot be
  // written then fails the job instead of being skipped quietly.
  bool logRequested = false;
  bool fileLogRequested = false;
  bool showProgress = true;  // the live progress line on a terminal ("--no_progress")
  // "--listing": the job decides and records what it would do, and changes nothing.
  bool listing = false;
  std::string resultJsonPath;  // "--result_json=": where the JSON result goes, "" for nowhere
  // "--part=K/N": this run works on share K of N of the job (filter/part_share.h).
  int32_t partIndex = 1;
  int32_t partCount = 1;
  bool partGiven = false;
};

}  // namespace tvc::cmdline
