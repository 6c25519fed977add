/*
 * Builds the usage and help texts. UsageText joins the fixed usage lines with CR LF once and
 * caches them; HelpText appends one aligned line per user row of the option table;
 * UsageTextForMessage caches the usage with an extra leading CR LF.
 */
#include "cmdline/usage.h"

#include "cmdline/option_table.h"

namespace tvc::cmdline {

namespace {

// "[--utf8]" is not listed: there is no such option, and a help text must not offer one.
constexpr const char* kLines[] = {
    "Usage: tvc",
    "    [--cmd=(diff | noexist_only | update | force_copy | exist_diff | exist_update | sync | "
    "sync_update | move | move_noexist | delete | verify | verify_read | verify_check)]",
    "",
    "    [--include=\"...\"] [--exclude=\"...\"]",
    "    [--from_date=\"...\"] [--to_date=\"...\"]",
    "    [--min_size=\"...\"] [--max_size=\"...\"]",
    "",
    "    [--srcfile=pathlist_file] [--srcfile_w=unicode_pathlist_file]",
    "    [--speed=(full|autoslow|9-1|suspend)] [--auto_slow] [--low_io]",
    "",
    "    [--auto_close] [--force_close]",
    "    [--error_stop] [--no_exec] [--listing] [--force_start[=N]]",
    "    [--no_ui] [--no_confirm_del] [--no_confirm_stop]",
    "    [--ini=fname]",
    "",
    "    [--acl] [--stream] [--reparse] [--verify]",
    "    [--linkdest] [--recreate] [--reflink]",
    "    [--wipe_del] [--skip_empty_dir]",
    "",
    "    [--dlsvt=(none|auto|always)]",
    "    [--verifyinfo]",
    "    [--time_allow=N(ms)]",
    "    [--disk_mode=(diff|same|auto)]",
    "    [--bufsize=N(MB)] [--estimate]",
    "    [--log] [--filelog] [--logfile=fname]",
    "    [--job=jobname] [--postproc=postproc_name]",
    "",
    "    from_file_or_dir  [--to=dest_dir]",
    "",
    "    [--no_progress] [--result_json=fname] [--part=K/N]",
    "    [--sum_results result_file...]",
    "    [-h|--help] [-V|--version] [--selfinfo]    (a lone \"--\" ends the options)",
};

// Column at which the help texts of the option list start.
constexpr size_t kHelpColumn = 30;

std::string Build() {
  std::string s;
  for (const char* line : kLines) {
    s += line;
    s += "\r\n";
  }
  return s;
}

}  // namespace

const std::string& UsageText() {
  // A function-local static, built on the first call; every later call returns the same string.
  static const std::string text = Build();
  return text;
}

std::string HelpText() {
  std::string s = UsageText();
  s += "\r\nOptions (B is a switch: on, true, yes, 1 or off, false, no, 0):\r\n";
  for (const OptionRow& row : OptionTable()) {
    if (row.audience != OptionAudience::kUser) continue;
    std::string left = "  ";
    // Gives "  -h, --help" for the rows that have a single-dash letter.
    if (row.shortName != 0) left += std::string("-") + row.shortName + ", ";
    left += OptionSpelling(row);
    if (!row.valueHint.empty()) {
      // A hint starting with '[' or a blank is appended as is ("--log[=B]", "--drive_info
      // PATH..."); any other gets '=' in front ("--cmd=NAME").
      bool optional = row.valueHint[0] == '[' || row.valueHint[0] == ' ';
      left += optional ? std::string(row.valueHint) : "=" + std::string(row.valueHint);
    }
    // Pads to column 30: "  --cmd=NAME" is 12 characters and gets 18 blanks; a left part of 30 or
    // more is followed by two blanks instead.
    left += left.size() < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "  ";
    s += left;
    s += row.help;
    s += "\r\n";
  }
  return s;
}

const std::string& UsageTextForMessage() {
  static const std::string text = "\r\n" + UsageText();
  return text;
}

}  // namespace tvc::cmdline
