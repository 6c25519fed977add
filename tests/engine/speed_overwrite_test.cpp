#include <gtest/gtest.h>

#include "engine/info.h"
#include "engine/overwrite.h"
#include "engine/speed_control.h"

namespace tvc {
namespace {

// Debt arithmetic: level 55 on a rotating local disk means x = 0.45 / 2 = 0.225, so every ms of
// work costs (1 - x) / x = 3.44 ms of waiting.
TEST(SpeedDebt, Arithmetic) {
  SpeedRecord rec;
  EXPECT_EQ(SpeedDebtStep(&rec, 55, 1000), 0);  // first call stores the tick only
  EXPECT_EQ(rec.lastTick, 1000u);
  EXPECT_EQ(SpeedDebtStep(&rec, 55, 1100), 344);  // 100 * 0.775 / 0.225 = 344.4
  EXPECT_EQ(rec.debt, 344);
  EXPECT_EQ(SpeedDebtStep(&rec, 55, 1100), 0);  // no time passed: the call ends at once
  EXPECT_EQ(rec.debt, 344);
  EXPECT_EQ(SpeedDebtStep(&rec, 55, 5000), 700);  // capped at 700 ms per call
  EXPECT_EQ(rec.debt, 344 + 3444);                // elapsed counted at most 1000 ms

  SpeedRecord ssd;
  ssd.ssd = true;  // x = 0.45: 100 ms cost 122 ms
  SpeedDebtStep(&ssd, 55, 0);
  EXPECT_EQ(SpeedDebtStep(&ssd, 55, 100), 122);

  SpeedRecord net;
  net.net = true;  // x = 0.45 / 1.4
  SpeedDebtStep(&net, 55, 0);
  EXPECT_EQ(SpeedDebtStep(&net, 55, 100), 211);

  SpeedRecord full;
  EXPECT_EQ(SpeedDebtStep(&full, 0, 0), 0);
  EXPECT_EQ(SpeedDebtStep(&full, 1, 100), 0);
  EXPECT_FALSE(full.started);
}

// The hold level makes x huge, so the debt falls by about the elapsed time.
TEST(SpeedDebt, HoldLevelLowersDebt) {
  SpeedRecord rec;
  rec.ssd = true;
  SpeedDebtStep(&rec, kWaitLvHold, 0);
  rec.debt = 500;
  int64_t m = SpeedDebtStep(&rec, kWaitLvHold, 200);
  EXPECT_EQ(m, 301);  // 500 + trunc(200 * (1 - x) / x) with x about 4.2e7
}

FileStat Stat(int64_t size, int64_t mtime, int64_t ctime = 0) {
  FileStat s{};
  s.fileSize = size;
  s.ftLastWriteTime = mtime;
  s.ftCreationTime = ctime;
  return s;
}

// The overwrite rules with their tolerances.
TEST(IsOverWriteFile, Table) {
  const int64_t t = 133000000000000000;  // a whole second
  CompareEnv ntfs;
  ntfs.bothLocalNtfsLike = ntfs.bothNtfsLike = true;
  CompareEnv fat;  // at least one side without fine time stamps
  CompareEnv fatDst = fat;
  fatDst.dlsvt = 1;
  CompareEnv ntfsDst2 = ntfs;
  ntfsDst2.dlsvt = 2;
  CompareEnv ntfsDst1 = ntfs;
  ntfsDst1.dlsvt = 1;
  CompareEnv ctime = ntfs;
  ctime.flags = COMPARE_CTIME;
  using D = OverwriteDecision;
  struct Case {
    int rule;
    FileStat src, dst;
    CompareEnv env;
    D expect;
    const char* why;
  } cases[] = {
      {OW_NEVER, Stat(1, t), Stat(2, 0), ntfs, D::kSkip, "never replaces"},
      {OW_ALWAYS, Stat(1, t), Stat(1, t), ntfs, D::kOverwrite, "always replaces"},
      {OW_DIFF, Stat(1, t), Stat(2, t), ntfs, D::kOverwrite, "sizes differ"},
      {OW_DIFF, Stat(1, t), Stat(1, t), ntfs, D::kSkip, "equal"},
      {OW_DIFF, Stat(1, t + 1), Stat(1, t), ntfs, D::kOverwrite, "100 ns apart, fine stamps"},
      {OW_DIFF, Stat(1, t + 1), Stat(1, t), fat, D::kSkip, "whole-second side: 2 s tolerance"},
      {OW_DIFF, Stat(1, t + kOneHour), Stat(1, t), fatDst, D::kSkip, "one hour, dlsvt auto"},
      {OW_DIFF, Stat(1, t + kOneHour), Stat(1, t), ntfsDst1, D::kOverwrite,
       "one hour, dlsvt auto between fine-stamp volumes"},
      {OW_DIFF, Stat(1, t + kOneHour), Stat(1, t), ntfsDst2, D::kSkip, "one hour, dlsvt always"},
      {OW_NEWER, Stat(9, t - kOneSecond), Stat(1, t), ntfs, D::kSkip, "older source"},
      {OW_NEWER, Stat(1, t + 1), Stat(1, t), ntfs, D::kOverwrite, "newer source"},
      {OW_NEWER, Stat(1, t + kOneSecond), Stat(1, t), fat, D::kSkip, "newer within 2 s"},
      {OW_NEWER, Stat(1, t + 3 * kOneSecond), Stat(1, t), fat, D::kOverwrite, "newer by 3 s"},
      {OW_DIFF, Stat(1, t, 5), Stat(1, t + 99, 5), ctime, D::kSkip,
       "creation times compared, last-write ignored"},
      {4, Stat(1, t), Stat(1, t), ntfs, D::kIllegalRule, "rule 4 does not exist"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsOverWriteFile(c.rule, c.src, c.dst, c.env), c.expect) << c.why;
}

TEST(IsNearTime, SaturatesAtLimits) {
  EXPECT_TRUE(IsNearTime(INT64_MAX - 1, INT64_MAX, 10));
  EXPECT_TRUE(IsNearTime(INT64_MIN + 1, INT64_MIN, 10));
  EXPECT_FALSE(IsNearTime(0, 11, 10));
  EXPECT_TRUE(IsNearTime(0, -10, 10));
}

}  // namespace
}  // namespace tvc
