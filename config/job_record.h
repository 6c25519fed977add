// Stored jobs and finish actions: the named records the ini file keeps besides its settings.
//
// A stored job is a complete job form under a title, run with "--job=TITLE". A finish action
// is what the program does after a job: play a sound, run commands, post to a web hook, put
// the machine to sleep or shut it down; "--postproc=TITLE" selects one. Both live in the ini
// file as numbered sections ("job_%d", "finaction_%d"); ConfigStore reads and writes them.
#pragma once

#include <cstdint>
#include <string>

namespace tvc {

struct JobRecord {
  std::string title;     // "title": required, unique ignoring ASCII case
  std::string src;       // "src": source paths joined by "; " (quoted when holding ';' or ' ')
  std::string dst;       // "dst"
  std::string cmd;       // "cmd": a command name of the mode table
  int estimateMode = 0;  // "estimate_mode"
  int diskMode = 0;      // "disk_mode": 0 auto, 1 same disk, 2 different disks
  int ignoreErr = 1;     // "ignore_error": continue after errors (the form's nonstop)
  int overwriteDel = 0;  // "overwrite_del": wipe before deleting
  int acl = 0;           // "acl"
  int stream = 0;        // "stream"
  int verify = 0;        // "verify"
  int filter = 0;        // "filter": the filters below are enabled
  std::string include, exclude;  // "include_filter", "exclude_filter"
  std::string fromDate, toDate;  // "fromdate_filter", "todate_filter"
  std::string minSize, maxSize;  // "minsize_filter", "maxsize_filter"

  // The longest source list a job may hold, in UTF-16 units as on every platform.
  static constexpr size_t kMaxSrcUnits = 8191;

  bool operator==(const JobRecord&) const = default;
};

// Flag bits of a finish action.
enum FinActFlag : uint32_t {
  FA_BUILTIN = 0x1,           // one of the four built-in actions
  FA_SOUND_ERR_ONLY = 0x2,    // play the sound only when the job had errors
  FA_CMD_ERR_ONLY = 0x4,      // run the commands only when the job had errors
  FA_POWER_NOT_ON_ERR = 0x8,  // no power action when the job had errors
  FA_WAIT_CMD = 0x10,         // wait until each started command has ended
  FA_FORCE = 0x20,            // force the power action (inhibitors are ignored)
  FA_STANDBY = 0x40,
  FA_HIBERNATE = 0x80,
  FA_SHUTDOWN = 0x100,
  FA_CMD_OK_ONLY = 0x200,    // run the commands only when the job had no errors
  FA_HOOK = 0x400,           // post the web hook
  FA_HOOK_ERR_ONLY = 0x800,  // post it only when the job had errors
};
inline constexpr uint32_t FA_POWER_MASK = FA_STANDBY | FA_HIBERNATE | FA_SHUTDOWN;

struct FinAct {
  std::string title;      // "title": required, unique (exact comparison)
  std::string sound;      // "sound": a sound file, empty for none
  std::string cmd;        // "cmd": commands separated by ';', empty for none
  int shutdownTime = -1;  // "shutdown_time": grace seconds before a power action; -1 none
  uint32_t flags = 0;     // "flags": FinActFlag bits

  bool operator==(const FinAct&) const = default;
};

}  // namespace tvc
