// The remaining-time estimate: entry and byte fractions, their weight, the cap for no progress,
// and the smoothing from the fifth estimate on. The clock is the execution milliseconds given
// to each call.
#include "app/remain_estimate.h"

#include <gtest/gtest.h>

namespace tvc {
namespace {

TotalTrans Block(int64_t files, int64_t bytes) {
  TotalTrans t;
  t.writeFiles = files;
  t.writeTrans = bytes;
  return t;
}

// Entry counts: skips weigh one two-thousandth, errors, deletions, verifications, writes and
// reads one each.
TEST(RemainEstimate, CountOf) {
  TotalTrans t;
  t.skipFiles = 3999;
  t.skipDirs = 2;  // (3999 + 2) / 2000 = 2
  t.errFiles = 1;
  t.deleteDirs = 1;
  t.verifyFiles = 1;
  t.writeDirs = 1;
  t.readFiles = 1;
  EXPECT_EQ(RemainEstimator::CountOf(t), 2 + 5);
}

// One estimate by table: fraction and percent from entries and bytes, and the total duration
// from the elapsed time.
TEST(RemainEstimate, SingleEstimates) {
  struct Case {
    const char* what;
    TotalTrans pre, cur;
    EstimateParams params;
    uint32_t execMs;
    int percent;
    int64_t total;
  };
  TotalTrans readsOnly;  // on one disk reads count as much as writes
  readsOnly.readTrans = 1000 << 20;
  readsOnly.readFiles = 0;
  TotalTrans halfRead;
  halfRead.readTrans = 500 << 20;
  const Case cases[] = {
      // Large files (1 MiB average): weight 65536/1 MiB = 1/16, so bytes dominate.
      // The 0.01 added to the counted figures keeps an exact half just below 50%.
      {"large files, half the bytes",
       Block(100, 100LL << 20),
       Block(50, 50LL << 20),
       {},
       10000,
       49,
       20},
      // Small files (below 4 KiB average): weight 2, entries count twice as much as bytes.
      {"small files, entries ahead of bytes",
       Block(1000, 1000 * 1024),
       Block(500, 100 * 1024),
       {},
       30000,
       36,
       81},
      // Two entries or fewer: no entry weight, bytes alone.
      {"two entries", Block(2, 1000), Block(2, 250), {}, 1000, 24, 4},
      // Nothing done yet: the fraction is held at 0.0001, the duration is 10000 × elapsed.
      {"no progress", Block(10, 10LL << 20), TotalTrans{}, {}, 2000, 0, 20000},
      // Reads count only on one disk.
      {"reads on one disk", readsOnly, halfRead, {false, true, false}, 4000, 49, 8},
      {"reads on two disks", readsOnly, halfRead, {false, false, false}, 4000, 0, 40000},
      // The job found more than the pass counted: the pass's figures grow to the job's.
      {"more than counted", Block(10, 1 << 20), Block(20, 2 << 20), {}, 5000, 99, 5},
      // Delete mode: entries alone, fraction cur / (pre + 0.01).
      {"delete", Block(100, 0), Block(25, 0), {true, false, false}, 5000, 24, 20},
  };
  for (const Case& c : cases) {
    RemainEstimator e;
    EstimateResult r = e.Estimate(c.pre, c.cur, c.params, c.execMs);
    EXPECT_EQ(r.percentDone, c.percent) << c.what;
    EXPECT_EQ(r.totalSeconds, c.total) << c.what;
    EXPECT_EQ(r.remainSeconds, std::max<int64_t>(0, c.total - c.execMs / 1000)) << c.what;
  }
}

// With full verification the verified bytes count half (source and destination are read).
TEST(RemainEstimate, FullVerifyHalvesVerifiedBytes) {
  TotalTrans pre;
  pre.verifyTrans = 1000 << 20;
  TotalTrans cur;
  cur.verifyTrans = 1000 << 20;
  RemainEstimator plain, full;
  EstimateResult a = plain.Estimate(pre, cur, {}, 1000);
  EstimateResult b = full.Estimate(pre, cur, {false, false, true}, 1000);
  EXPECT_EQ(a.percentDone, 99);
  EXPECT_EQ(b.percentDone, 49);
}

// The first four estimates follow the raw value; from the fifth on the step from the previous
// estimate is divided by 8, 4, 2 or 1 as 30, 10, 5 or fewer seconds seem to be left.
TEST(RemainEstimate, SmoothingFromTheFifthEstimate) {
  RemainEstimator e;
  const TotalTrans pre = Block(100, 100LL << 20);
  // Four calls at 10% after 10 s: 100 s each time.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(e.Estimate(pre, Block(10, 10LL << 20), {}, 10000).totalSeconds, 100);
  }
  // Fifth call: raw 50 s at 40% after 20 s; 30 s left -> 100 + (50 - 100) / 8 = 94.
  EXPECT_EQ(e.Estimate(pre, Block(40, 40LL << 20), {}, 20000).totalSeconds, 94);
  // Raw 40 s at 75% after 30 s, 10 s left -> divisor 4: 94 + (40 - 94) / 4 = 81.
  EXPECT_EQ(e.Estimate(pre, Block(75, 75LL << 20), {}, 30000).totalSeconds, 81);
  // Raw 37 s at 95% after 35 s, 2 s left -> divisor 1: the raw value.
  EXPECT_EQ(e.Estimate(pre, Block(95, 95LL << 20), {}, 35000).totalSeconds, 36);
  // Reset: a new job starts without smoothing.
  e.Reset();
  EXPECT_EQ(e.estimateCalls(), 0);
  EXPECT_EQ(e.Estimate(pre, Block(50, 50LL << 20), {}, 10000).totalSeconds, 20);
}

}  // namespace
}  // namespace tvc
