#include "engine/ring_plan.h"

#include <gtest/gtest.h>

namespace tvc {
namespace {

IoUnitParams Params() {
  IoUnitParams p;
  p.maxReadSize = 16 * kMiB;
  p.ovlEnabled = true;
  p.maxOvlNum = 8;
  p.maxOvlSize = 1 * kMiB;
  return p;
}

// The request data size for files of various sizes with 8 I/Os of 1 MiB in flight.
TEST(IoUnit, SplitsMiddleSizedFilesIntoPieces) {
  struct Case {
    int64_t fileSize, unit;
    const char* why;
  } cases[] = {
      {600 * kKiB, 256 * kKiB, "600 KiB / 8 = 75 KiB, raised to the 256 KiB floor"},
      {511 * kKiB, 16 * kMiB, "below 512 KiB: read whole, no split"},
      {4 * kMiB, 512 * kKiB, "4 MiB / 8 = 512 KiB, a power of two"},
      {7 * kMiB, 512 * kKiB, "896 KiB rounds down to the power of two 512 KiB"},
      {8 * kMiB - 1, 512 * kKiB, "just below 8 pieces of 1 MiB"},
      {8 * kMiB, 16 * kMiB, "8 MiB and above: the plain maximum read size"},
  };
  for (const auto& c : cases) EXPECT_EQ(IoUnit(Params(), c.fileSize), c.unit) << c.why;
}

// Throttling lowers the unit; a blocked or disabled overlap keeps whole reads.
TEST(IoUnit, ThrottlingAndDisabledOverlap) {
  IoUnitParams p = Params();
  p.autoSlowIo = true;
  p.waitLv = 55;
  EXPECT_EQ(IoUnit(p, 100 * kMiB), 256 * kKiB);
  p.waitLv = 5;
  EXPECT_EQ(IoUnit(p, 100 * kMiB), 1 * kMiB);
  p.autoSlowIo = false;
  EXPECT_EQ(IoUnit(p, 100 * kMiB), 16 * kMiB);
  p = Params();
  p.ovlBlocked = true;
  EXPECT_EQ(IoUnit(p, 600 * kKiB), 16 * kMiB);
  p = Params();
  p.ovlEnabled = false;
  EXPECT_EQ(IoUnit(p, 600 * kKiB), 16 * kMiB);
  p = Params();
  p.maxOvlNum = 40;  // pieces never exceed 20
  EXPECT_EQ(IoUnit(p, 19 * kMiB), 512 * kKiB);
}

TEST(PlanPlacement, AlignsDataAndRoundsToSectors) {
  RingState r;
  r.size = 64 * kMiB;
  r.usedOff = 1000;
  Placement pl = PlanPlacement(r, 4096, 512, 256, 1000, 16 * kMiB);
  EXPECT_EQ(pl.kind, PlaceKind::kFits);
  EXPECT_EQ(pl.start, 4096);
  EXPECT_EQ(pl.dataArea, 1024);
  EXPECT_EQ(pl.total, 1024 + 256);
  // A header-only request is not aligned.
  pl = PlanPlacement(r, 4096, 512, 256, 0, 16 * kMiB);
  EXPECT_EQ(pl.start, 1000);
  EXPECT_EQ(pl.total, 256);
}

// At the end of the ring a request is shrunk to a 256 KiB multiple while at least
// 1 MiB + max(sector, 4096) remains, otherwise it wraps to the start.
TEST(PlanPlacement, ShrinkVersusWrapAtTheEnd) {
  RingState r;
  r.size = 4 * kMiB;
  r.usedOff = 2 * kMiB;
  Placement pl = PlanPlacement(r, 4096, 4096, 256, 4 * kMiB, 4 * kMiB);
  EXPECT_EQ(pl.kind, PlaceKind::kShrunk);
  EXPECT_EQ(pl.start, 2 * kMiB);
  EXPECT_EQ(pl.dataArea, 1792 * kKiB);
  EXPECT_EQ(pl.total, 1792 * kKiB + 256);

  r.usedOff = 4 * kMiB - 1 * kMiB - 4096;  // exactly the threshold left: still shrinks
  pl = PlanPlacement(r, 4096, 4096, 256, 4 * kMiB, 4 * kMiB);
  EXPECT_EQ(pl.kind, PlaceKind::kShrunk);
  EXPECT_EQ(pl.dataArea, 1 * kMiB);  // (1 MiB + 4096 - 256) rounded down to 256 KiB

  r.usedOff = 4 * kMiB - 1 * kMiB - 4095;  // one byte less: wrap
  pl = PlanPlacement(r, 4096, 4096, 256, 4 * kMiB, 4 * kMiB);
  EXPECT_EQ(pl.kind, PlaceKind::kWrap);

  pl = PlanAtStart(4096, 4096, 256, 300 * kKiB, 4 * kMiB);
  EXPECT_EQ(pl.start, 0);
  EXPECT_EQ(pl.dataArea, 300 * kKiB);
}

// Which ranges are free while requests are outstanding.
TEST(SpaceFree, Table) {
  struct Case {
    int64_t used, freeOff;
    int outstanding;
    int64_t start, total;
    bool expect;
    const char* why;
  } cases[] = {
      {100, 100, 0, 100, 500, true, "nothing outstanding: everything is free"},
      {500, 100, 1, 500, 400, true, "in use [100,500): after it is free"},
      {500, 100, 1, 0, 100, true, "wrap: [0,100) is below the oldest request"},
      {500, 100, 1, 0, 101, false, "wrap: 101 bytes would reach the oldest request"},
      {200, 800, 1, 200, 600, true, "in use [800,end)+[0,200): [200,800) is free"},
      {200, 800, 1, 200, 601, false, "one byte into the oldest request"},
      {200, 800, 1, 0, 10, false, "already wrapped: cannot wrap again"},
      {300, 300, 2, 300, 1, false, "ring completely full"},
  };
  for (const auto& c : cases) {
    RingState r;
    r.size = 1000;
    r.usedOff = c.used;
    r.freeOff = c.freeOff;
    r.outstanding = c.outstanding;
    EXPECT_EQ(SpaceFree(r, c.start, c.total), c.expect) << c.why;
  }
}

}  // namespace
}  // namespace tvc
