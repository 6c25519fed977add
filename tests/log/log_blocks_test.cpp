// The blocks of the logs, byte for byte: header variants, job text variants, result block.
#include "log/log_blocks.h"

#include <gtest/gtest.h>

namespace tvc {
namespace {

// A fixed calendar day with the given clock time; At(5, 6, 7) appears in the blocks as 05:06:07,
// zero-padded.
platform::CalendarTime At(int h, int m, int s) {
  platform::CalendarTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 4;
  t.hour = h;
  t.minute = m;
  t.second = s;
  return t;
}

// The rule and start line that every header begins with. Name, version and time come from the
// fields each case sets, and every line ends in CR LF on any host.
const std::string kStart =
    "=================================================\r\ntvc(ver5.7.8) start at 2026/03/04 "
    "05:06:07\r\n";
// The rule that closes the job part of a header.
const std::string kDashes = "-------------------------------------------------\r\n";

// Header by table: which lines follow the start line for each combination.
TEST(LogBlocks, HeaderVariants) {
  // tail holds only what follows the start line, so each row states just the part that varies;
  // showFileLog and showLast are passed straight to BuildHeader.
  struct Case {
    const char* what;
    std::string jobText, fileLog, lastFileLog;
    int finAct;
    bool showFileLog, showLast;
    std::string tail;  // after the start line
  };
  // Any non-empty job text works, as long as it appears verbatim in the expected tail.
  const std::string job = "<Source>  /s\r\n";
  // Row by row, the table shows that the dashes appear whenever job text or a nonzero finish
  // action is present. A previous file log shown without job text gets no closing rule.
  const Case cases[] = {
      {"no job text and no file log: no rule at all", "", "", "", 0, true, true, ""},
      {"job text: closed by the dashes", job, "", "", 0, true, false, job + kDashes},
      {"file log shown", job, "/l/1.log", "", 0, true, false,
       job + "<FileLog> /l/1.log\r\n" + kDashes},
      {"file log not shown", job, "/l/1.log", "", 0, false, false, job + kDashes},
      {"previous job's file log shown without a job", "", "", "/l/0.log", 0, false, true,
       "<FileLog> /l/0.log\r\n"},
      {"finish action Normal (0): no line", job, "", "", 0, true, false, job + kDashes},
      {"finish action Standby: its line, then the dashes", job, "", "", 1, true, false,
       job + "<PostPrc> Standby\r\n" + kDashes},
      {"finish action without job text", "", "", "", 2, true, false,
       "<PostPrc> Standby\r\n" + kDashes},
  };
  // Fields the table does not vary are set identically for every row, so each difference in output
  // traces back to that row.
  for (const Case& c : cases) {
    LogHeaderFields f;
    f.programName = "tvc";
    f.version = "5.7.8";
    f.startTime = At(5, 6, 7);
    f.jobText = c.jobText;
    f.fileLogName = c.fileLog;
    f.lastFileLogName = c.lastFileLog;
    f.finActIndex = c.finAct;
    // The title is fixed, so finish actions 1 and 2 both print Standby; index 0 prints no
    // <PostPrc> line at all.
    f.finActTitle = "Standby";
    EXPECT_EQ(BuildHeader(f, c.showFileLog, c.showLast), kStart + c.tail) << c.what;
  }
}

// Job text by table: destination, filters, the "(with ...)" words by mode, listing, job name.
TEST(LogBlocks, JobTextVariants) {
  // Each variant starts from a fresh copy of these base fields, so the rows differ only in what
  // they set afterwards.
  auto Base = [] {
    JobTextFields f;
    f.sources = {"/a", "/b c"};
    f.dest = "/d/";
    f.commandText = "Diff (Size/Date)";
    return f;
  };
  struct Case {
    const char* what;
    JobTextFields f;
    std::string expected;
  };
  JobTextFields plain = Base();
  JobTextFields filtered = Base();
  filtered.includeText = "*.txt;*.md";
  filtered.excludeText = "tmp";
  JobTextFields options = Base();
  // The three options come out in the fixed order PerfectVerify ACL AltStream inside one "(with
  // ...)" part.
  options.verifyFull = options.acl = options.altStream = true;
  JobTextFields del = Base();
  del.deleteMode = true;
  del.commandText = "Delete all";
  // The wipe flags give OverWrite and NSA; verify is set too, yet no Verify word appears in delete
  // mode, and the destination line is dropped.
  del.wipeDelete = del.wipeDeleteNsa = del.verify = true;
  JobTextFields verifyMode = Base();
  // verify is set here as well, but verify mode prints no with-part; listingLog instead adds
  // "(Listing only)".
  verifyMode.verifyMode = true;
  verifyMode.verify = true;
  verifyMode.commandText = "Verify";
  verifyMode.listingLog = true;
  JobTextFields named = Base();
  named.verify = true;
  // The job name goes on its own <JobName> line after the command.
  named.jobTitle = "nightly";
  const Case cases[] = {
      {"sources joined, destination, command", plain,
       "<Source>  /a; /b c\r\n<DestDir> /d/\r\n<Command> Diff (Size/Date)\r\n"},
      {"filter lines only when set", filtered,
       "<Source>  /a; /b c\r\n<DestDir> /d/\r\n<Include> *.txt;*.md\r\n<Exclude> tmp\r\n"
       "<Command> Diff (Size/Date)\r\n"},
      {"copy options", options,
       "<Source>  /a; /b c\r\n<DestDir> /d/\r\n<Command> Diff (Size/Date) (with PerfectVerify "
       "ACL AltStream)\r\n"},
      {"delete: no destination, wipe words only", del,
       "<Source>  /a; /b c\r\n<Command> Delete all (with OverWrite NSA)\r\n"},
      {"verify mode: no with-part; listing marked", verifyMode,
       "<Source>  /a; /b c\r\n<DestDir> /d/\r\n<Command> Verify (Listing only)\r\n"},
      {"stored job name", named,
       "<Source>  /a; /b c\r\n<DestDir> /d/\r\n<Command> Diff (Size/Date) (with "
       "Verify)\r\n<JobName> nightly\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildJobText(c.f), c.expected) << c.what;
}

// The result block: " No Errors" only for a clean job (after an empty line in the file log),
// none with a directory error alone or with error text.
TEST(LogBlocks, ResultBlock) {
  ResultFields r;
  r.statusText = "TotalRead  = 0.0 MiB";
  r.resultText = "(ErrFiles : 0 / ErrDirs : 0)";
  r.endTime = At(23, 59, 58);
  // The shared tail: an empty line, the status text, another empty line, the Result line with the
  // end time, and a final empty line.
  const std::string rest =
      "\r\nTotalRead  = 0.0 MiB\r\n\r\nResult : (ErrFiles : 0 / ErrDirs : 0) at 2026/03/04 "
      "23:59:58\r\n\r\n";
  EXPECT_EQ(BuildResult(r, false), " No Errors\r\n" + rest);
  // The flag puts an empty line before " No Errors", as written into the file log.
  EXPECT_EQ(BuildResult(r, true), "\r\n No Errors\r\n" + rest);
  ResultFields dirError = r;
  dirError.errDirs = 1;
  // One directory error removes the " No Errors" line, even though resultText still reads zero
  // errors.
  EXPECT_EQ(BuildResult(dirError, true), rest);
  ResultFields noted = r;
  noted.errorTextSeen = true;
  // Seen error text removes it as well, with or without the leading empty line.
  EXPECT_EQ(BuildResult(noted, false), rest);
}

}  // namespace
}  // namespace tvc
