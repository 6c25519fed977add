// The statistics texts of UpdateStatus, byte for byte.
#include "app/job_status.h"

#include <gtest/gtest.h>

#include "engine/info.h"

namespace tvc {
namespace {

// Returns 3 MiB read and written, 3 files in 2 directories, over 1500 ms of both wall and
// execution time; at 1.5 s this gives 2,097,152 bytes/s, shown as 2.10 MB/s, and 3 files / 1.5 s =
// 2.00 files/s.
TransInfo CleanCopy() {
  TransInfo ti;
  ti.total.readTrans = ti.total.writeTrans = 3 * 1048576;
  ti.total.writeFiles = 3;
  ti.total.writeDirs = 2;
  ti.tickCount = ti.execTickCount = 1500;
  return ti;
}

// Parameters are in StatusJob's field order after the mode, so a test can set the flags, the
// verify flags or "notate2" and leave the rest zero.
StatusJob Copy(uint64_t flags = 0, uint32_t verifyFlags = 0, int notate = 0) {
  return StatusJob{MODE_COPY, flags, verifyFlags, notate};
}

// A copy without skips and deletions has exactly the three total lines and the time and rate
// lines; the rate is decimal MB/s with "notate2" 0.
TEST(JobStatus, CleanCopyBlock) {
  JobStatus st;
  // The third argument ends the job, so the result text is filled from the counters without the
  // error text having grown.
  st.Update(CleanCopy(), Copy(), true, false);
  EXPECT_EQ(st.statusText(),
            "TotalRead  = 3.0 MiB\r\nTotalWrite = 3.0 MiB\r\nTotalFiles = 3 (2)\r\n"
            "TotalTime  = 1.5 sec\r\nTransRate  = 2.10 MB/s\r\nFileRate   = 2.00 files/s");
  EXPECT_EQ(st.resultText(), "(ErrFiles : 0 / ErrDirs : 0)");
  // Without PRE_ESTIMATE there is no estimate, so the percentage stays at -1.
  EXPECT_EQ(st.percentDone(), -1);
}

// Variants of the block by table: each row changes one input and names the lines it expects.
TEST(JobStatus, BlockVariants) {
  struct Case {
    const char* what;
    TransInfo ti;
    StatusJob job;
    std::string expected;
  };
  // skipTrans of 2048 bytes is 0.002 MiB and shows as 0.0 MiB.
  TransInfo skips = CleanCopy();
  skips.total.skipFiles = 4;
  skips.total.skipTrans = 2048;
  TransInfo delPhase = skips;
  delPhase.delPhase = true;
  // 10 MiB reaches the whole-MiB format, so the line reads "10 MiB" without a decimal.
  TransInfo deletes = CleanCopy();
  deletes.total.deleteFiles = 1;
  deletes.total.deleteTrans = 10 * 1048576;
  TransInfo verified = CleanCopy();
  verified.total.verifyFiles = 3;
  verified.total.verifyTrans = 3 * 1048576;
  // With 0 ticks counted as 1 ms, 3,145,728 bytes give 3,145.7 MB/s, shown grouped and rounded as
  // "3,146", and 3 files give 3,000 files/s.
  TransInfo zeroTicks = CleanCopy();
  zeroTicks.tickCount = zeroTicks.execTickCount = 0;
  // The overwrite rate comes from the 2 MiB written over 2 s, which is 1.00 MiB/s with "notate2"
  // 1; the 1 MiB deleted only fills TotalDel.
  TransInfo removed;
  removed.total.deleteFiles = 10;
  removed.total.deleteDirs = 1;
  removed.total.deleteTrans = 1048576;
  removed.total.writeTrans = 2 * 1048576;
  removed.tickCount = removed.execTickCount = 2000;
  // 500 entries counted in 300 ms give 1,666.7 files/s, shown as "1,667".
  TransInfo estimating;
  estimating.preSearch = true;
  estimating.preTotal.readFiles = 500;
  estimating.preTotal.readDirs = 7;
  estimating.preTotal.readTrans = 50 * 1048576;
  estimating.tickCount = 300;
  // The three total lines and the time and rate lines of the clean copy, shared by the rows that
  // change only the lines between or after them.
  const std::string head = "TotalRead  = 3.0 MiB\r\nTotalWrite = 3.0 MiB\r\nTotalFiles = 3 (2)\r\n";
  const std::string tail =
      "TotalTime  = 1.5 sec\r\nTransRate  = 2.10 MB/s\r\nFileRate   = 2.00 files/s";
  const Case cases[] = {
      {"skipped entries add two lines", skips, Copy(),
       head + "TotalSkip  = 0.0 MiB\r\nSkipFiles  = 4 (0)\r\n" + tail},
      {"skips of a deletion pass that runs first are marked D", delPhase, Copy(),
       head + "TotalSkipD = 0.0 MiB\r\nSkipFilesD = 4 (0)\r\n" + tail},
      {"deletions add two lines", deletes, Copy(),
       head + "TotalDel   = 10 MiB\r\nDelFiles   = 1 (0)\r\n" + tail},
      {"verification adds two lines", verified, Copy(0, VERIFY),
       head + tail + "\r\nVerifyRead = 3.0 MiB\r\nVerifyFiles= 3"},
      {"notate2 gives binary units", CleanCopy(), Copy(0, 0, 1),
       head + "TotalTime  = 1.5 sec\r\nTransRate  = 2.00 MiB/s\r\nFileRate   = 2.00 files/s"},
      {"hard links show written/linked files", CleanCopy(), Copy(RESTORE_HARDLINK),
       "TotalRead  = 3.0 MiB\r\nTotalWrite = 3.0 MiB\r\nTotalFiles = 3/0 (2)\r\n" + tail},
      {"zero ticks count as one millisecond", zeroTicks, Copy(),
       head + "TotalTime  = 0.0 sec\r\nTransRate  = 3,146 MB/s\r\nFileRate   = 3,000 files/s"},
      {"listing run: size and time only", CleanCopy(), Copy(LISTING_ONLY),
       "TotalSize  = 3.0 MiB\r\nTotalFiles = 3 (2)\r\nTotalTime  = 1.5 sec\r\n"},
      {"delete mode", removed, StatusJob{MODE_DELETE, 0, 0, 0},
       "TotalDel   = 1.0 MiB\r\nDelFiles   = 10 (1)\r\nTotalTime  = 2.0 sec\r\n"
       "FileRate   = 5.00 files/s"},
      {"wipe delete adds the overwrite rate", removed, StatusJob{MODE_DELETE, WIPE_DELETE, 0, 1},
       "TotalDel   = 1.0 MiB\r\nDelFiles   = 10 (1)\r\nTotalTime  = 2.0 sec\r\n"
       "FileRate   = 5.00 files/s\r\nOverWrite  = 1.00 MiB/s"},
      {"verify mode", verified, StatusJob{MODE_VERIFY, 0, VERIFY, 0},
       "VerifyRead = 3.0 MiB\r\nVerifyFiles= 3"},
      {"estimate phase", estimating, Copy(PRE_ESTIMATE),
       "---- Estimating ... ----\r\nPreTrans = 50 MiB\r\nPreFiles = 500 (7)\r\n"
       "PreTime  = 0.3 sec\r\nPreRate  = 1,667 files/s"},
  };
  for (const Case& c : cases) {
    // The block is built by the static method straight from the inputs, without Update or any
    // state of a JobStatus.
    EXPECT_EQ(JobStatus::StatisticsBlock(c.ti, c.job), c.expected) << c.what;
  }
}

// The "--Remain" line appears only with the estimate and only while the job runs.
TEST(JobStatus, RemainLineOnlyWithEstimate) {
  TransInfo ti = CleanCopy();
  // Half of the pre-counted 6 files and 6 MiB is done after 10 s of execution, which the test
  // expects as 00:09 left at 51%.
  ti.execTickCount = 10000;
  ti.preTotal.writeFiles = 6;
  ti.preTotal.writeTrans = 6 * 1048576;
  JobStatus plain;
  plain.Update(ti, Copy(), false, false);
  EXPECT_EQ(plain.statusText().find("--Remain"), std::string::npos);
  EXPECT_EQ(plain.remainSeconds(), -1);

  JobStatus est;
  est.Update(ti, Copy(PRE_ESTIMATE), false, false);
  // rfind with position 0 checks that the status text starts with the remain line, directly before
  // the statistics block.
  EXPECT_EQ(est.statusText().rfind("--Remain 00:09 (51%)--\r\nTotalRead  = 3.0 MiB", 0), 0u)
      << est.statusText();
  EXPECT_EQ(est.percentDone(), 51);
  // Once the job has ended, the same inputs give no remain line.
  est.Update(ti, Copy(PRE_ESTIMATE), true, false);
  EXPECT_EQ(est.statusText().find("--Remain"), std::string::npos);

  // Nothing done yet (fraction below 0.0001): no line, though an estimate exists.
  TransInfo idle;
  // Only the estimate is copied; the current counters stay zero, so the fraction done is below
  // 0.0001.
  idle.preTotal = ti.preTotal;
  JobStatus none;
  none.Update(idle, Copy(PRE_ESTIMATE), false, false);
  EXPECT_EQ(none.statusText().find("--Remain"), std::string::npos);
}

// The result text follows the error counters at the end, and during the run only when the
// error text grew; a listing run ends with its "Done" line.
TEST(JobStatus, ResultTextAndListingEnd) {
  TransInfo ti = CleanCopy();
  ti.total.errFiles = 1234;
  ti.total.errDirs = 1;
  JobStatus st;
  // While the job runs and the error text has not grown, the result text keeps its previous, empty
  // value.
  st.Update(ti, Copy(), false, false);
  EXPECT_EQ(st.resultText(), "");
  st.Update(ti, Copy(), false, true);
  // 1234 is shown grouped as "1,234".
  EXPECT_EQ(st.resultText(), "(ErrFiles : 1,234 / ErrDirs : 1)");
  // The end of a listing run replaces the result text with the new zero counters and ends the
  // status text with the verify lines and the "Done" line naming the verification.
  st.Update(CleanCopy(), Copy(LISTING_ONLY, VERIFY), true, false);
  EXPECT_EQ(st.resultText(), "(ErrFiles : 0 / ErrDirs : 0)");
  EXPECT_EQ(st.statusText(),
            "TotalSize  = 3.0 MiB\r\nTotalFiles = 3 (2)\r\nTotalTime  = 1.5 sec\r\n"
            "\r\nVerifyRead = 0.0 MiB\r\nVerifyFiles= 0\r\n---- Listing (verify) Done ----");
}

}  // namespace
}  // namespace tvc
