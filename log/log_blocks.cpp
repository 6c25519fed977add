/*
 * Assembles the text blocks of a job record from plain field structs. JoinSources and WithPart
 * feed BuildJobText, whose result reaches BuildHeader as LogHeaderFields::jobText, and BuildResult
 * closes the record. Source, destination, filter, job-title and file-log texts pass through
 * EscapeControlChars, and every line ends in CR LF.
 */
#include "log/log_blocks.h"

#include "support/format.h"
#include "support/strings.h"

namespace tvc {

namespace {

std::string JoinSources(const std::vector<std::string>& sources) {
  std::string s;
  for (const std::string& p : sources) {
    // The separator goes only between entries, so {"a", "b"} gives "a; b".
    if (!s.empty()) s += "; ";
    s += EscapeControlChars(p);
  }
  return s;
}

// " (with PerfectVerify ACL)" and the like; empty when no option is worth naming.
std::string WithPart(const JobTextFields& f) {
  // With no option set, or in verify mode, no "(with ...)" part is written at all.
  bool any = f.acl || f.altStream || f.wipeDelete || f.wipeDeleteNsa || f.verify || f.verifyFull;
  if (!any || f.verifyMode) return "";
  std::string s = " (with";
  // Delete mode shows only the wipe words. Otherwise, for example, verifyFull with acl gives "
  // (with PerfectVerify ACL)". A delete job whose only flag is verify still yields " (with)".
  if (f.deleteMode) {
    if (f.wipeDelete) s += " OverWrite";
    if (f.wipeDeleteNsa) s += " NSA";
  } else {
    if (f.verifyFull) s += " PerfectVerify";
    if (f.verify) s += " Verify";
    if (f.acl) s += " ACL";
    if (f.altStream) s += " AltStream";
  }
  return s + ")";
}

}  // namespace

std::string LogTimeText(const platform::CalendarTime& t) {
  return Fmt("%d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string BuildHeader(const LogHeaderFields& f, bool showFileLog, bool showLastFileLog) {
  std::string s(kRuleEquals);
  s += "\r\n";
  // Uses %.*s with explicit sizes because the string_view fields need not be null-terminated.
  s += Fmt("%.*s(ver%.*s%.*s) start at %s\r\n", static_cast<int>(f.programName.size()),
           f.programName.data(), static_cast<int>(f.version.size()), f.version.data(),
           static_cast<int>(f.elevation.size()), f.elevation.data(),
           LogTimeText(f.startTime).c_str());
  s += f.jobText;
  bool thisFileLog = false;
  if (showFileLog && !f.fileLogName.empty()) {
    s += "<FileLog> " + EscapeControlChars(f.fileLogName) + "\r\n";
    // Only this job's file log counts toward the lone dash rule below; the previous job's file-log
    // line does not.
    thisFileLog = true;
  } else if (showLastFileLog && !f.lastFileLogName.empty()) {
    s += "<FileLog> " + EscapeControlChars(f.lastFileLogName) + "\r\n";
  }
  // Index 0 and -1 both fall through here, so neither shows a finish-action line.
  if (f.finActIndex >= 1) {
    s += "<PostPrc> " + std::string(f.finActTitle) + "\r\n" + std::string(kRuleDashes) + "\r\n";
  } else if (!f.jobText.empty() || thisFileLog) {
    s += std::string(kRuleDashes) + "\r\n";
  }
  return s;
}

std::string BuildJobText(const JobTextFields& f) {
  std::string s = "<Source>  " + JoinSources(f.sources);
  // Delete mode has no destination, so this line is left out.
  if (!f.deleteMode) s += "\r\n<DestDir> " + EscapeControlChars(f.dest);
  if (!f.includeText.empty()) s += "\r\n<Include> " + EscapeControlChars(f.includeText);
  if (!f.excludeText.empty()) s += "\r\n<Exclude> " + EscapeControlChars(f.excludeText);
  // commandText is appended as given, without control-character escaping.
  s += "\r\n<Command> " + f.commandText + WithPart(f);
  if (f.listingLog) s += " (Listing only)";
  if (!f.jobTitle.empty()) s += "\r\n<JobName> " + EscapeControlChars(f.jobTitle);
  return s + "\r\n";
}

std::string BuildResult(const ResultFields& f, bool forFileLog) {
  std::string s;
  // A clean job means no error text and zero error files and directories; any one of these
  // suppresses the line.
  if (!f.errorTextSeen && f.errFiles == 0 && f.errDirs == 0) {
    // The file log puts " No Errors" after an empty line; the console gets it on the current line.
    s += forFileLog ? "\r\n No Errors\r\n" : " No Errors\r\n";
  }
  s += "\r\n";
  s += f.statusText;
  s += "\r\n\r\nResult : ";
  s += f.resultText;
  s += " at " + LogTimeText(f.endTime) + "\r\n\r\n";
  return s;
}

}  // namespace tvc
