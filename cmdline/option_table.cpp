/*
 * Holds the fixed option table as a constexpr array of rows and hands it out in matching order.
 * Each row pairs a name, whose trailing '=' means a value is required, with an optional
 * single-dash letter, a value hint and help line for help texts, a handler from the opt namespace,
 * and an audience. The help list and the hint code walk this same array through OptionTable, and
 * FindShortOption and OptionSpelling are lookups over the same rows. Several rows share a handler:
 * "listing" and "dry_run" both use OnListing, "overwrite_del" and "wipe_del" both use OnWipeDel.
 */
#include "cmdline/option_table.h"

#include <string>

#include "cmdline/option_handlers.h"

namespace tvc::cmdline {

namespace {

using enum OptionAudience;
using namespace opt;

// Matching order: the first row whose name matches handles the argument. Names that are
// prefixes of others come later ("logfile=" before "log", "to_date=" before "to=").
constexpr OptionRow kRows[] = {
    {"help", 'h', "", "print the usage and this list of options, then exit", OnHelp, kUser},
    {"version", 'V', "", "print the version line, then exit", OnVersion, kUser},
    {"drive_info", 0, " PATH...", "show which physical drives the paths are on, then exit",
     OnDriveInfo, kUser},
    {"sum_results", 0, " FILE...",
     "combine the --result_json files of the parts of a split job into one result, then exit",
     OnSumResults, kUser},
    {"upd_only", 0, "", "update check of the Windows program; nothing to do here", OnUpdOnly,
     kInternal},
    {"cmd=", 0, "NAME", "the command to run, one of the names in the usage above", OnCmd, kUser},
    {"job=", 0, "TITLE", "load the stored job with this title", OnJob, kUser},
    {"bufsize=", 0, "N", "size of the main buffer in MiB", OnBufSize, kUser},
    {"filelog", 0, "[=B|FILE]",
     "per-file log: on with a generated name in the Log folder, off, or appended to FILE",
     OnFileLog, kUser},
    {"logfile=", 0, "FILE", "append the job's record to FILE instead of Tarvo.log", OnLogFile,
     kUser},
    {"log", 0, "[=B]", "append the job's record to the main log", OnLog, kUser},
    {"no_progress", 0, "[=B]", "no live progress line on the terminal", OnNoProgress, kUser},
    {"result_json=", 0, "FILE", "write the job's result and counters to FILE as JSON", OnResultJson,
     kUser},
    {"part=", 0, "K/N",
     "work only on share K of N of the job, so that N machines run it together (1 <= K <= N)",
     OnPart, kUser},
    {"reparse", 0, "[=B]",
     "on (the default): symbolic links are copied as links; off: they are followed and what "
     "they point to is copied",
     OnReparse, kUser},
    {"force_start", 0, "[=N]",
     "start without waiting for other instances; N above 1 is the limit of parallel jobs",
     OnForceStart, kUser},
    {"skip_empty_dir", 0, "[=B]", "do not create directories that would stay empty", OnSkipEmptyDir,
     kUser},
    {"error_stop", 0, "[=B]", "stop at the first error instead of counting it and going on",
     OnErrorStop, kUser},
    {"estimate", 0, "[=B]", "count the work first, then show percent done and time remaining",
     OnEstimate, kUser},
    {"verify", 0, "[=B]", "read every written file back and compare digests", OnVerify, kUser},
    {"auto_slow", 0, "[=B]", "slow down while the user is active", OnAutoSlow, kUser},
    {"speed=", 0, "LEVEL",
     "full, autoslow, 1 (slowest) to 9, or suspend (SIGUSR1 resumes at full speed)", OnSpeed,
     kUser},
    {"low_io", 0, "[=B]", "run with background I/O priority", OnLowIo, kUser},
    {"overwrite_del", 0, "[=B]", "overwrite file contents before deleting them (as --wipe_del)",
     OnWipeDel, kUser},
    {"wipe_del", 0, "[=B]", "overwrite file contents before deleting them", OnWipeDel, kUser},
    {"acl", 0, "[=B]", "copy owner, group, mode and POSIX ACLs", OnAcl, kUser},
    {"stream", 0, "[=B]", "copy user extended attributes", OnStream, kUser},
    {"linkdest", 0, "[=B|N]",
     "reproduce hard links at the destination; N of 300000 or more sizes the link table",
     OnLinkDest, kUser},
    {"recreate", 0, "[=B]", "replace a destination file by a new file instead of rewriting it",
     OnRecreate, kUser},
    {"reflink", 0, "[=B]",
     "share the source's blocks where the file system clones files (the default); off: every "
     "copy gets blocks of its own",
     OnReflink, kUser},
    {"verifyinfo", 0, "[=B]", "store the digest of each verified file beside it", OnVerifyInfo,
     kUser},
    {"srcfile_w=", 0, "FILE", "read source paths from a UTF-16 list file", OnSrcFileW, kUser},
    {"srcfile=", 0, "FILE", "read source paths from a UTF-8 list file", OnSrcFile, kUser},
    {"open_window", 0, "[=B]", "show the window of the Windows program", OnIgnored, kInternal},
    {"auto_close", 0, "[=B]", "close when the job ended without errors", OnAutoClose, kUser},
    {"force_close", 0, "", "always close when the job ended", OnForceClose, kUser},
    {"no_exec", 0, "[=B]", "check the command line, then exit without running the job", OnNoExec,
     kUser},
    {"listing", 0, "[=B]",
     "show what the command would copy, replace and remove, without changing anything", OnListing,
     kUser},
    {"dry_run", 0, "[=B]", "the same as --listing", OnListing, kUser},
    {"balloon", 0, "[=B]", "notification balloon of the Windows program", OnBalloon, kInternal},
    {"disk_mode=", 0, "MODE",
     "same or diff: treat source and destination as one disk or as two; auto: detect", OnDiskMode,
     kUser},
    {"include=", 0, "PATTERNS", "copy only entries matching these ';'-separated patterns",
     OnInclude, kUser},
    {"exclude=", 0, "PATTERNS", "leave out entries matching these ';'-separated patterns",
     OnExclude, kUser},
    {"from_date=", 0, "DATE", "only files modified at or after DATE", OnFromDate, kUser},
    {"to_date=", 0, "DATE", "only files modified at or before DATE", OnToDate, kUser},
    {"min_size=", 0, "SIZE", "only files of at least SIZE bytes (K, M, G, T suffixes)", OnMinSize,
     kUser},
    {"max_size=", 0, "SIZE", "only files of at most SIZE bytes (K, M, G, T suffixes)", OnMaxSize,
     kUser},
    {"no_confirm_del", 0, "[=B]", "do not ask before deleting (always so on the console)",
     OnNoConfirmDel, kUser},
    {"no_confirm_stop", 0, "[=B]", "do not ask before stopping (always so on the console)",
     OnNoConfirmStop, kUser},
    {"postproc=", 0, "NAME", "run the finish action with this title at the end, or FALSE for none",
     OnPostProc, kUser},
    {"dlsvt=", 0, "MODE",
     "none, auto or always: allow the one-hour difference of daylight saving time", OnDlsvt, kUser},
    {"time_allow=", 0, "MS", "time stamps this many milliseconds apart count as equal", OnTimeAllow,
     kUser},
    {"updated", 0, "", "report of a finished self-update of the Windows program", OnUpdated,
     kInternal},
    {"selfinfo", 0, "", "print build information, then exit", OnSelfInfo, kUser},
    {"new", 0, "", "accepted and ignored", OnNew, kInternal},
    {"to=", 0, "DIR", "the destination directory (a trailing '/' copies the source itself)", OnTo,
     kUser},
    {"runas=", 0, "H,F", "elevated relaunch of the Windows program", OnIgnored, kInternal},
    {"tv_shell_ext1", 0, "[=H]", "entry of the Windows shell extension", OnIgnored, kInternal},
    {"no_ui", 0, "[=N]", "run without console output (messages still reach the log and stderr)",
     OnNoUi, kUser},  // the run mode is taken by PreScanRunMode before the parse
    {"ini=", 0, "NAME", "use the ini file NAME in the configuration directory", OnIni,
     kUser},  // read when the configuration is loaded
};

}  // namespace

// The span covers every row, internal ones included; callers filter on audience themselves, as
// HelpText and UnknownOptionHint do. The array has static storage, so the span stays valid for the
// whole run.
std::span<const OptionRow> OptionTable() {
  return kRows;
}

// Linear scan in table order; only "help" ('h') and "version" ('V') carry a letter. The comparison
// is case-sensitive, so 'v' finds nothing while 'V' finds the version row.
const OptionRow* FindShortOption(char c) {
  for (const OptionRow& row : kRows) {
    // The nonzero test keeps c == 0 from matching every row without an alias, so
    // FindShortOption(0) returns null.
    if (row.shortName != 0 && row.shortName == c) return &row;
  }
  return nullptr;
}

// The row "cmd=" becomes "--cmd=" and then "--cmd"; "acl" stays "--acl".
std::string OptionSpelling(const OptionRow& row) {
  std::string s = "--";
  s += row.name;
  // Only one trailing '=' is removed; s always holds at least the "--" prefix here.
  if (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

}  // namespace tvc::cmdline
