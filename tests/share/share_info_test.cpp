#include "share/share_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "drive/drive_mng.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "share/cpu_assign.h"
#include "tests/helpers/env.h"
#include "tests/share/share_test_env.h"

namespace tvc {
namespace {

using testing::PrivateRunTable;

uint64_t Bit(int slot) {
  return uint64_t{1} << slot;
}

// Several instances on one private table, with a clock the test moves.
class ShareInfoTest : public ::testing::Test {
 protected:
  ShareInfo& Instance() {
    instances_.push_back(std::make_unique<ShareInfo>(table_.Options(&clock_)));
    instances_.back()->Init();
    return *instances_.back();
  }
  void TearDown() override {
    for (auto& i : instances_) i->UnInit();
    // Every liveness lock file is gone; only the table lock remains in the directory.
    for (const auto& e : std::filesystem::directory_iterator(table_.lockDir()))
      EXPECT_EQ(e.path().filename(), "TarvoInfoMutex");
  }
  // Writes a record of an instance that does not exist (no liveness lock).
  void AddDeadRecord(SharedBlock* b, uint16_t id, uint16_t state, uint64_t mask, uint32_t tick) {
    int i = b->procNum();
    b->set_procNum(i + 1);
    b->set_procId(i, id);
    b->set_procState(i, state);
    b->set_procTick(i, tick);
    b->set_procMask(i, mask);
  }

  PrivateRunTable table_;
  uint32_t clock_ = 100000;
  std::vector<std::unique_ptr<ShareInfo>> instances_;
};

// The header of a new block and the documented offsets of a record.
TEST_F(ShareInfoTest, BlockLayout) {
  ShareInfo& a = Instance();
  ASSERT_NE(a.block(), nullptr);
  ASSERT_TRUE(a.RegisterProc(Bit(3) | Bit(40), 2, 5, 0));
  const uint8_t* raw = a.block()->data();
  auto u16 = [&](size_t o) { return raw[o] | raw[o + 1] << 8; };
  auto u32 = [&](size_t o) { return uint32_t(u16(o)) | uint32_t(u16(o + 2)) << 16; };
  EXPECT_EQ(u32(0), 8192u);
  EXPECT_EQ(u32(4), 1u);
  EXPECT_EQ(u16(8), 1);               // procNum
  EXPECT_EQ(u16(12), a.ownId());      // procSeq
  EXPECT_EQ(u16(672), a.ownId());     // record 0: id
  EXPECT_EQ(u16(674), SHARE_RUN);     // state
  EXPECT_EQ(u32(676), clock_);        // lastTick
  EXPECT_EQ(u32(680), Bit(3));        // mask low
  EXPECT_EQ(u32(684), Bit(40 - 32));  // mask high
  EXPECT_EQ(raw[7936 + 0], 1);        // cpuUse of processor 0 and 2
  EXPECT_EQ(raw[7936 + 2], 1);
  EXPECT_EQ(a.GetNetDriveSlot(0x1122334455667788ull), 26);
  EXPECT_EQ(u32(64), 0x55667788u);  // network entry 0: hash low, high, tick
  EXPECT_EQ(u32(68), 0x11223344u);
  EXPECT_EQ(u32(72), clock_);
  EXPECT_EQ(u16(10), 1);  // netNum
  EXPECT_EQ(a.GetLocalDriveSlot(0xfe001000u), 0);
  EXPECT_EQ(u32(7520), 0xfe001000u);  // local entry 0
  EXPECT_EQ(u16(14), 1);              // localNum
}

// Run decisions between two instances (drive letters of the examples as slots C=2 ... F=5).
TEST_F(ShareInfoTest, RunOrWaitDecisions) {
  const uint64_t C = Bit(2), D = Bit(3), E = Bit(4), F = Bit(5);
  struct Case {
    const char* what;
    uint64_t first, second;
    int maxRun, force;
    bool secondRuns;
  };
  const Case cases[] = {
      {"C->D then D->E: shared D waits", C | D, D | E, 5, 0, false},
      {"C->D and E->F on distinct disks run together", C | D, E | F, 5, 0, true},
      {"maxRun 1 waits even on unrelated drives", C | D, E | F, 1, 0, false},
      {"force 2 still obeys the count", C | D, E | F, 1, 2, false},
      {"force 2 ignores drive sharing", C | D, D | E, 5, 2, true},
      {"force 1 runs regardless", C | D, D | E, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShareInfo& a = Instance();
    ShareInfo& b = Instance();
    ASSERT_TRUE(a.RegisterProc(c.first, 0, c.maxRun, 0));
    ShareStat stat;
    EXPECT_EQ(b.RegisterProc(c.second, 0, c.maxRun, c.force, &stat), c.secondRuns);
    EXPECT_EQ(stat.runNum, 1);
    EXPECT_EQ(b.ownState(), c.secondRuns ? SHARE_RUN : SHARE_WAIT);
    ASSERT_TRUE(a.ReleaseProc());
    ASSERT_TRUE(b.ReleaseProc());
    EXPECT_EQ(a.block()->procNum(), 0);
  }
}

// The waiting instance runs at its next attempt once the first one has unregistered.
TEST_F(ShareInfoTest, WaiterRunsAfterRelease) {
  ShareInfo& a = Instance();
  ShareInfo& b = Instance();
  ASSERT_TRUE(a.RegisterProc(Bit(2) | Bit(3), 0, 5, 0));
  ShareStat stat;
  EXPECT_FALSE(b.RegisterProc(Bit(3) | Bit(4), 0, 5, 0, &stat));
  EXPECT_EQ(stat.runShareNum, 1);
  EXPECT_FALSE(b.RegisterProc(Bit(3) | Bit(4), 0, 5, 0));  // retry keeps its record
  EXPECT_EQ(a.block()->procNum(), 2);
  ASSERT_TRUE(a.ReleaseProc());
  EXPECT_TRUE(b.RegisterProc(Bit(3) | Bit(4), 0, 5, 0));
  EXPECT_FALSE(b.RegisterProc(Bit(3) | Bit(4), 0, 5, 0));  // already running: refused
}

// P runs on disk 1, Q waits for it, R arrives for disk 1: R waits even after P ends, until Q
// has started; then R waits for Q and runs after it.
TEST_F(ShareInfoTest, ArrivalOrder) {
  const uint64_t disk1 = Bit(7);
  ShareInfo& p = Instance();
  ShareInfo& q = Instance();
  ShareInfo& r = Instance();
  ASSERT_TRUE(p.RegisterProc(disk1, 0, 5, 0));
  EXPECT_FALSE(q.RegisterProc(disk1, 0, 5, 0));
  EXPECT_FALSE(r.RegisterProc(disk1, 0, 5, 0));
  ASSERT_TRUE(p.ReleaseProc());
  ShareStat stat;
  EXPECT_FALSE(r.RegisterProc(disk1, 0, 5, 0, &stat));  // Q came first and can run now
  EXPECT_EQ(stat.runNum, 0);
  EXPECT_EQ(stat.firstWaitIdx, 0);
  EXPECT_TRUE(q.RegisterProc(disk1, 0, 5, 0));
  EXPECT_FALSE(r.RegisterProc(disk1, 0, 5, 0));
  ASSERT_TRUE(q.ReleaseProc());
  EXPECT_TRUE(r.RegisterProc(disk1, 0, 5, 0));
}

// A waiting instance whose drives are busy does not hold back a later one that could run.
TEST_F(ShareInfoTest, BlockedWaiterDoesNotHoldBackOthers) {
  ShareInfo& p = Instance();
  ShareInfo& q = Instance();
  ShareInfo& r = Instance();
  ASSERT_TRUE(p.RegisterProc(Bit(1), 0, 5, 0));
  EXPECT_FALSE(q.RegisterProc(Bit(1) | Bit(2), 0, 5, 0));  // waits for slot 1
  EXPECT_TRUE(r.RegisterProc(Bit(2), 0, 5, 0));            // shares only the free slot 2 with Q
}

// The drive manager's groups widen the comparison: two slots of one disk collide.
TEST_F(ShareInfoTest, GroupsFromTheDriveManager) {
  struct TwoSlotsOneDisk : DriveSlotSource {
    bool SlotTableAvailable() override { return false; }
    int GetLocalDriveSlot(uint64_t) override { return -1; }
    int GetNetDriveSlot(uint64_t) override { return -1; }
  } none;
  ShareInfo& a = Instance();
  ShareInfo& b = Instance();
  DriveMng drives(&none);
  drives.Reset(0);
  uint32_t disk = 0x1000;
  drives.SetDriveId(4, &disk, 4);
  drives.SetDriveId(9, &disk, 4);
  b.SetDriveMng(&drives);
  ASSERT_TRUE(a.RegisterProc(Bit(4), 0, 5, 0));
  EXPECT_FALSE(b.RegisterProc(Bit(9), 0, 5, 0));
}

// Processors on 8: the first instance gets 0 and 2, the second 4 and 6; they are given back.
TEST_F(ShareInfoTest, ProcessorAssignment) {
  std::string lines;
  ShareInfo::Options o = table_.Options(&clock_, 8);
  o.debug = [&](const std::string& s) { lines += s; };
  ShareInfo a(o), b(o);
  a.Init();
  b.Init();
  ASSERT_TRUE(a.RegisterProc(Bit(1), 2, 5, 0));
  ASSERT_TRUE(b.RegisterProc(Bit(2), 2, 5, 0));
  EXPECT_EQ(a.cpu[0], 0);
  EXPECT_EQ(a.cpu[1], 2);
  EXPECT_EQ(b.cpu[0], 4);
  EXPECT_EQ(b.cpu[1], 6);
  EXPECT_EQ(lines, "cpu(0) set(1)\ncpu(2) set(1)\ncpu(4) set(1)\ncpu(6) set(1)\n");
  ASSERT_TRUE(a.ReleaseProc());
  EXPECT_EQ(a.cpu[0], -1);
  EXPECT_EQ(a.block()->cpuUse()[0], 0);
  EXPECT_EQ(a.block()->cpuUse()[4], 1);
  b.UnInit();
  a.UnInit();
}

// The processor order and assignment rules in isolation.
TEST(CpuAssign, OrderAndLevels) {
  std::vector<int> order;
  for (int i = 0; i < 8; ++i) order.push_back(CpuOrder(i, 8));
  EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 6, 1, 3, 5, 7}));
  struct Case {
    const char* what;
    std::vector<uint8_t> use;
    int count;
    int cpu0, cpu1;
    std::vector<uint8_t> after;
  };
  const Case cases[] = {
      {"least used first", {1, 0, 1, 0}, 2, 1, 3, {1, 1, 1, 1}},
      {"one processor asked", {0, 0, 0, 0}, 1, 0, -1, {1, 0, 0, 0}},
      {"none asked", {0, 0}, 0, -1, -1, {0, 0}},
      // The last free one at a level is taken and the search goes on to the next level.
      {"levels advance without looping", {1, 2}, 2, 0, 0, {3, 2}},
      {"a single processor serves once per call", {0}, 2, 0, -1, {1}},
      {"full counts are never exceeded", {255, 255}, 2, -1, -1, {255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> use = c.use;
    int cpu[2];
    AssignProcessors(use.data(), static_cast<int>(use.size()), c.count, cpu, nullptr);
    EXPECT_EQ(cpu[0], c.cpu0);
    EXPECT_EQ(cpu[1], c.cpu1);
    EXPECT_EQ(use, c.after);
  }
}

// A record whose instance is gone is purged by the next scan, however recently it was
// confirmed (its process is checked, not its age); a live instance's record is confirmed.
TEST_F(ShareInfoTest, DeadRecordsArePurgedAtOnce) {
  ShareInfo& live = Instance();
  ShareInfo& b = Instance();
  ASSERT_TRUE(live.RegisterProc(Bit(1), 0, 5, 0));
  uint32_t t0 = clock_;
  AddDeadRecord(b.block(), 0x77, SHARE_RUN, Bit(2), t0);
  clock_ = t0 + 1;
  ShareStat stat;
  EXPECT_TRUE(b.RegisterProc(Bit(2), 0, 5, 0, &stat));
  EXPECT_EQ(stat.runNum, 1);  // the live one
  EXPECT_EQ(b.block()->procNum(), 2);
  EXPECT_EQ(b.block()->procId(0), live.ownId());
  EXPECT_EQ(b.block()->procTick(0), clock_);  // confirmed alive
}

// Processor counts of instances that died are dropped once nothing runs any more.
TEST_F(ShareInfoTest, LeakedProcessorCountsAreDropped) {
  ShareInfo& a = Instance();
  a.block()->cpuUse()[0] = 3;  // left behind by dead instances
  ASSERT_TRUE(a.RegisterProc(Bit(1), 2, 5, 0));
  EXPECT_EQ(a.cpu[0], 0);
  EXPECT_EQ(a.block()->cpuUse()[0], 1);
}

// Failures: no block, a busy table lock, a full process table.
TEST_F(ShareInfoTest, FailuresRefuseRegistration) {
  ShareInfo::Options bad = table_.Options(&clock_);
  bad.shmName = "no-leading-slash";
  ShareInfo none(bad);
  none.Init();
  EXPECT_EQ(none.block(), nullptr);
  EXPECT_FALSE(none.SlotTableAvailable());
  EXPECT_FALSE(none.RegisterProc(Bit(1), 0, 5, 0));
  EXPECT_EQ(none.GetNetDriveSlot(5), -1);
  EXPECT_TRUE(none.RegisterProc(Bit(1), 0, 5, 1) == false);

  ShareInfo& a = Instance();
  ShareInfo& holder = Instance();
  ASSERT_TRUE(holder.LockTable());
  EXPECT_FALSE(a.RegisterProc(Bit(1), 0, 5, 0));  // gives up at once
  EXPECT_EQ(a.ownId(), 0);
  holder.UnlockTable();

  // A table full of live records (their liveness locks held here).
  SharedBlock* blk = a.block();
  std::vector<std::unique_ptr<platform::FileLock>> alive;
  for (int i = 0; i < SharedBlock::kProcCapacity; ++i) {
    auto id = static_cast<uint16_t>(1000 + i);
    alive.push_back(std::make_unique<platform::FileLock>(a.AliveLockPath(id)));
    ASSERT_TRUE(alive.back()->TryLock());
    AddDeadRecord(blk, id, SHARE_WAIT, 0, clock_);
  }
  EXPECT_FALSE(a.RegisterProc(Bit(1), 0, 5, 0));
  blk->set_procNum(0);
  for (auto& l : alive) (void)platform::RemoveFile(l->path());
  alive.clear();
  EXPECT_TRUE(a.RegisterProc(Bit(1), 0, 5, 0));
}

// Instance ids wrap without ever becoming 0, and a count written out of range is clamped.
TEST_F(ShareInfoTest, IdWrapAndClampedCounts) {
  ShareInfo& a = Instance();
  a.block()->set_procSeq(0xFFFF);
  ASSERT_TRUE(a.RegisterProc(Bit(1), 0, 5, 0));
  EXPECT_EQ(a.ownId(), 1);
  ASSERT_TRUE(a.ReleaseProc());
  a.block()->set_netNum(60000);
  EXPECT_EQ(a.block()->netNum(), SharedBlock::kNetCapacity);
}

// A record lost while registered (purged by someone) is re-entered with a fresh id.
TEST_F(ShareInfoTest, LostRecordIsReentered) {
  ShareInfo& a = Instance();
  EXPECT_TRUE(a.RegisterProc(Bit(1), 0, 1, 0));
  ShareInfo& b = Instance();
  EXPECT_FALSE(b.RegisterProc(Bit(2), 0, 1, 0));  // WAIT, count limit
  uint16_t old = b.ownId();
  b.block()->RemoveProc(1);
  EXPECT_FALSE(b.RegisterProc(Bit(2), 0, 1, 0));
  EXPECT_NE(b.ownId(), old);
  EXPECT_EQ(b.block()->procNum(), 2);
  EXPECT_FALSE(platform::PathExists(b.AliveLockPath(old)));
}

// Two instances agree on the slot of a key; different keys get different slots.
TEST_F(ShareInfoTest, SlotTablesAgreeAcrossInstances) {
  ShareInfo& a = Instance();
  ShareInfo& b = Instance();
  int net = a.GetNetDriveSlot(0xABCDEF);
  EXPECT_EQ(net, 26);
  EXPECT_EQ(b.GetNetDriveSlot(0xABCDEF), net);
  EXPECT_EQ(b.GetNetDriveSlot(0x123456), 27);
  int local = b.GetLocalDriveSlot(0x801000);
  EXPECT_EQ(local, 0);
  EXPECT_EQ(a.GetLocalDriveSlot(0x801000), 0);
  EXPECT_EQ(a.GetLocalDriveSlot(0x802000), 1);
}

// The 20th distinct share beyond 19 active ones reclaims entries idle for more than 3000 ms
// that no registered instance uses; used and recent entries stay.
TEST_F(ShareInfoTest, NetworkTableReclaim) {
  ShareInfo& a = Instance();
  ShareInfo& running = Instance();
  ShareInfo& waiting = Instance();
  uint32_t t0 = clock_;
  for (uint64_t id = 1; id <= 19; ++id) ASSERT_EQ(a.GetNetDriveSlot(id), 25 + int(id));
  ASSERT_TRUE(running.RegisterProc(Bit(26), 0, 1, 0));   // uses entry 0
  ASSERT_FALSE(waiting.RegisterProc(Bit(27), 0, 1, 0));  // waits with entry 1
  clock_ = t0 + 2000;
  EXPECT_EQ(a.GetNetDriveSlot(3), 28);  // entry 2 used recently
  clock_ = t0 + 4000;
  EXPECT_EQ(a.GetNetDriveSlot(100), 29);  // first idle, unused entry is reused
  SharedBlock::Table net = a.block()->netTable();
  EXPECT_EQ(net.key(0), 1u);
  EXPECT_EQ(net.key(1), 2u);
  EXPECT_EQ(net.key(2), 3u);
  EXPECT_EQ(net.key(3), 100u);
  for (int i = 4; i < 19; ++i) EXPECT_EQ(net.key(i), 0u) << i;
  EXPECT_EQ(net.num(), 4);
  EXPECT_EQ(a.GetNetDriveSlot(2), 27);  // the waiting instance's share kept its slot
}

// With every entry in use by registered instances, the table grows to 38 and then refuses.
TEST_F(ShareInfoTest, NetworkTableExhausted) {
  ShareInfo& a = Instance();
  ShareInfo& user = Instance();
  ASSERT_TRUE(user.RegisterProc(~uint64_t{0} << 26, 0, 5, 0));  // every network slot
  for (uint64_t id = 1; id <= 19; ++id) ASSERT_EQ(a.GetNetDriveSlot(id), 25 + int(id));
  clock_ += 4000;
  for (uint64_t id = 20; id <= 38; ++id) ASSERT_EQ(a.GetNetDriveSlot(id), 25 + int(id));
  clock_ += 4000;
  EXPECT_EQ(a.GetNetDriveSlot(39), -1);
}

}  // namespace
}  // namespace tvc
