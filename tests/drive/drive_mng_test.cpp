#include "drive/drive_mng.h"

#include <gtest/gtest.h>

#include <cstring>

#include "drive/drive_id.h"
#include "support/hash.h"
#include "tests/drive/fake_drive_probe.h"

namespace tvc {
namespace {

using testing::FakeDriveProbe;
using testing::FakeSlotSource;

uint64_t Bit(int slot) {
  return uint64_t{1} << slot;
}

uint32_t IdValue(const DriveSlot& s) {
  uint32_t v = 0;
  if (s.id.size() == 4) std::memcpy(&v, s.id.data(), 4);  // the test host is little-endian
  return v;
}

platform::DiskEntry Disk(uint32_t major, uint32_t minor, bool rotational, bool removable = false) {
  return {major, minor, "disk", rotational, removable};
}

// A machine with two disks (sda rotating, sdb solid state), partitions of sda on /a and /b,
// sdb on /c, an LVM volume over both disks, LUKS on sda, two tmpfs and network shares.
class DriveMngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_.AddMount("/a", "ext4", "/dev/sda1", 8, 1);
    probe_.AddMount("/b", "xfs", "/dev/sda2", 8, 2);
    probe_.AddMount("/c", "ext4", "/dev/sdb1", 8, 17);
    probe_.AddMount("/usb", "vfat", "/dev/sdc1", 8, 33);
    probe_.AddMount("/lv", "ext4", "/dev/mapper/vg-lv", 253, 0);
    probe_.AddMount("/crypt", "ext4", "/dev/mapper/luks", 253, 1);
    probe_.AddMount("/t1", "tmpfs", "tmpfs", 0, 40);
    probe_.AddMount("/t2", "tmpfs", "tmpfs", 0, 41);
    probe_.AddMount("/t1bind", "tmpfs", "tmpfs", 0, 40);
    probe_.AddMount("/srva", "cifs", "//srv/a", 0, 50);
    probe_.AddMount("/srva2", "cifs", "//SRV/a/sub", 0, 51);
    probe_.AddMount("/srvb", "cifs", "//srv/b", 0, 52);
    probe_.AddMount("/nfs", "nfs4", "other:/export", 0, 53);
    probe_.AddMount("/dav", "davfs", "https://dav.example/remote", 0, 54);
    probe_.SetDisks(8, 1, {Disk(8, 0, true)});
    probe_.SetDisks(8, 2, {Disk(8, 0, true)});
    probe_.SetDisks(8, 17, {Disk(8, 16, false)});
    probe_.SetDisks(8, 33, {Disk(8, 32, true, true)});
    probe_.SetDisks(253, 0, {Disk(8, 0, true), Disk(8, 16, false)});
    probe_.SetDisks(253, 1, {Disk(8, 0, true)});
    mng_.Reset(0);
  }

  FakeDriveProbe probe_;
  FakeSlotSource share_;
  DriveMng mng_{&share_, &probe_};
};

// Two partitions of one disk: one id (the disk number with 0x1000), one slot, the same drive.
TEST_F(DriveMngTest, TwoPartitionsOfOneDiskAreOneDrive) {
  int a = mng_.GetDriveSlot("/a/x");
  int b = mng_.GetDriveSlot("/b/y");
  ASSERT_GE(a, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(IdValue(mng_.slot(a)), DiskNumberId(8, 0));
  EXPECT_NE(IdValue(mng_.slot(a)) & kDiskIdFlag, 0u);
  EXPECT_TRUE(mng_.IsSameDrive("/a/x", "/b/y"));
  EXPECT_NE(mng_.slot(a).groupMask & Bit(a), 0u);
}

// Separate disks are different drives; attributes come from the disk behind the volume.
TEST_F(DriveMngTest, SeparateDisksAndTheirAttributes) {
  int a = mng_.GetDriveSlot("/a");
  int c = mng_.GetDriveSlot("/c/file");
  int usb = mng_.GetDriveSlot("/usb");
  ASSERT_GE(a, 0);
  ASSERT_GE(c, 0);
  EXPECT_NE(a, c);
  EXPECT_FALSE(mng_.IsSameDrive("/a", "/c"));
  EXPECT_EQ(mng_.slot(a).attrs, 0u);
  EXPECT_EQ(mng_.slot(c).attrs, DRVATTR_SSD);
  EXPECT_EQ(mng_.slot(usb).attrs, DRVATTR_REMOVABLE);
}

// A volume spanning two disks shares a drive with each, and its mask holds both disks' slots;
// the two disks stay separate from each other.
TEST_F(DriveMngTest, VolumeSpanningDisksBelongsToAllTheirGroups) {
  int lv = mng_.GetDriveSlot("/lv");
  int a = mng_.GetDriveSlot("/a");
  int c = mng_.GetDriveSlot("/c");
  ASSERT_GE(lv, 0);
  EXPECT_NE(lv, a);
  EXPECT_NE(lv, c);
  EXPECT_TRUE(mng_.IsSameDrive("/lv", "/a"));
  EXPECT_TRUE(mng_.IsSameDrive("/c", "/lv"));
  EXPECT_FALSE(mng_.IsSameDrive("/a", "/c"));
  EXPECT_EQ(mng_.ExpandMask(Bit(lv)), Bit(lv) | Bit(a) | Bit(c));
  EXPECT_EQ(mng_.ExpandMask(Bit(a)), Bit(a));
  EXPECT_EQ(mng_.slot(lv).attrs, 0u);  // one member rotates
  // A job on the volume carries both disks' bits into the run table.
  EXPECT_EQ(mng_.JobDriveMask({"/lv/src", "/lv/dst"}), Bit(lv) | Bit(a) | Bit(c));
}

// A device-mapper volume on one disk (LUKS) is that disk.
TEST_F(DriveMngTest, SingleMemberMapperIsItsDisk) {
  EXPECT_EQ(mng_.GetDriveSlot("/crypt"), mng_.GetDriveSlot("/a"));
  EXPECT_TRUE(mng_.IsSameDrive("/crypt/x", "/a/y"));
}

// Volumes without a block device get ids of their own: two tmpfs differ from each other and
// from every disk; a bind mount of one tmpfs is the same drive.
TEST_F(DriveMngTest, TmpfsIdsAreDistinct) {
  int t1 = mng_.GetDriveSlot("/t1");
  int t2 = mng_.GetDriveSlot("/t2");
  int a = mng_.GetDriveSlot("/a");
  int c = mng_.GetDriveSlot("/c");
  ASSERT_GE(t1, 0);
  ASSERT_GE(t2, 0);
  EXPECT_NE(mng_.slot(t1).id, mng_.slot(t2).id);
  for (int disk : {a, c}) {
    EXPECT_NE(mng_.slot(t1).id, mng_.slot(disk).id);
    EXPECT_NE(mng_.slot(t2).id, mng_.slot(disk).id);
  }
  EXPECT_FALSE(mng_.IsSameDrive("/t1", "/t2"));
  EXPECT_TRUE(mng_.IsSameDrive("/t1/x", "/t1bind/y"));
}

// driveMap with the two mounts of one disk in two groups: different drives, nothing probed.
TEST_F(DriveMngTest, DriveMapSeparatesOneDisk) {
  ASSERT_TRUE(mng_.ConfigureJob(0, "/a,/b", ""));
  EXPECT_FALSE(mng_.IsSameDrive("/a", "/b"));
  EXPECT_EQ(probe_.diskQueries(), 0);
}

// driveMap with mounts of two disks in one group: the same drive, attributes 0, not probed.
TEST_F(DriveMngTest, DriveMapJoinsTwoDisks) {
  ASSERT_TRUE(mng_.ConfigureJob(0, "/a|/c", ""));
  int a = mng_.GetDriveSlot("/a");
  int c = mng_.GetDriveSlot("/c");
  EXPECT_EQ(a, c);
  EXPECT_TRUE(mng_.IsSameDrive("/a/1", "/c/2"));
  EXPECT_EQ(mng_.slot(c).attrs, 0u);
  EXPECT_EQ(IdValue(mng_.slot(a)), 1u);  // group number 1
  EXPECT_EQ(probe_.diskQueries(), 0);
  // A mount outside the map is still probed.
  EXPECT_NE(mng_.GetDriveSlot("/usb"), a);
  EXPECT_EQ(probe_.diskQueries(), 1);
}

// An illegal map is not applied and reported as such.
TEST_F(DriveMngTest, IllegalMapsAreNotApplied) {
  EXPECT_FALSE(mng_.ConfigureJob(0, "/a,,/b", ""));
  EXPECT_TRUE(mng_.IsSameDrive("/a", "/b"));  // detection decides again
  EXPECT_FALSE(mng_.ConfigureJob(0, "", "relative"));
  EXPECT_FALSE(mng_.IsRaidPath("/a"));
}

// raidMap: a listed mount never shares a drive, not even with itself, and adds no mask bit.
TEST_F(DriveMngTest, RaidMapNeverSharesAndAddsNoBit) {
  ASSERT_TRUE(mng_.ConfigureJob(0, "", "/c"));
  EXPECT_FALSE(mng_.IsSameDrive("/c/x", "/c/y"));
  EXPECT_FALSE(mng_.IsSameDrive("/a", "/c"));
  EXPECT_FALSE(mng_.IsSameDrive("/c", "/a"));
  EXPECT_TRUE(mng_.IsRaidPath("/c/deep/file"));
  int a = mng_.GetDriveSlot("/a");
  EXPECT_EQ(mng_.JobDriveMask({"/a/src", "/c/dst"}), Bit(a));
}

// Unresolved paths: two of them count as the same drive, one with a resolved path does not.
TEST(DriveMngUnresolved, UnresolvedPaths) {
  FakeDriveProbe probe;  // no mounts at all except /a
  probe.AddMount("/a", "ext4", "/dev/sda1", 8, 1);
  FakeSlotSource share;
  DriveMng mng(&share, &probe);
  mng.Reset(0);
  EXPECT_EQ(mng.GetDriveSlot("relative/x"), -1);
  EXPECT_EQ(mng.GetDriveSlot(""), -1);
  EXPECT_TRUE(mng.IsSameDrive("nowhere1", "nowhere2"));
  EXPECT_FALSE(mng.IsSameDrive("nowhere1", "/a"));
  EXPECT_EQ(mng.JobDriveMask({"nowhere1"}), 0u);
}

// netDrvMode: 0 one slot per share, 1 per server, 2 all network paths one slot; a share's
// subdirectory mount and different spelling of the server are the same share.
TEST_F(DriveMngTest, NetworkGroupingModes) {
  struct Case {
    int mode;
    bool sameShareSub;  // //srv/a vs //SRV/a/sub
    bool sameServer;    // //srv/a vs //srv/b
    bool sameAll;       // //srv/a vs other:/export
  };
  const Case cases[] = {
      {0, true, false, false},  // per share
      {1, true, true, false},   // per server
      {2, true, true, true},    // everything in one group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeSlotSource share;
    mng_.SetShare(&share);
    mng_.Reset(c.mode);
    EXPECT_EQ(mng_.IsSameDrive("/srva", "/srva2"), c.sameShareSub);
    EXPECT_EQ(mng_.IsSameDrive("/srva", "/srvb"), c.sameServer);
    EXPECT_EQ(mng_.IsSameDrive("/srva", "/nfs"), c.sameAll);
    int slot = mng_.GetDriveSlot("/srva/f");
    EXPECT_GE(slot, DriveMng::kNetSlotBase);
    EXPECT_EQ(mng_.slot(slot).id.size(), 8u);
    EXPECT_FALSE(mng_.IsSameDrive("/srva", "/a"));
  }
}

// The network id is MakeHash64 of the upper-case, reduced "//server/share" text.
TEST_F(DriveMngTest, NetworkIdIsHashOfReducedText) {
  int slot = mng_.GetDriveSlot("/srva2/x");
  ASSERT_GE(slot, 0);
  const std::string text = "//SRV/A";
  uint64_t want = MakeHash64(text.data(), text.size());
  uint64_t got = 0;
  std::memcpy(&got, mng_.slot(slot).id.data(), 8);
  EXPECT_EQ(got, want);
  EXPECT_EQ(mng_.slot(mng_.GetDriveSlot("/dav")).attrs, DRVATTR_WEBDAV);
}

// Without a network slot from the shared table, a network path is unidentified.
TEST_F(DriveMngTest, NetworkWithoutSlotIsUnidentified) {
  share_.netFull = true;
  EXPECT_EQ(mng_.GetDriveSlot("/srva"), -1);
  EXPECT_GE(mng_.GetDriveSlot("/a"), 0);
}

// Without any shared table, local volumes are numbered inside the process and still compare.
TEST(DriveMngNoTable, LocalNumberingWithoutTable) {
  FakeDriveProbe probe;
  probe.AddMount("/a", "ext4", "/dev/sda1", 8, 1);
  probe.AddMount("/b", "ext4", "/dev/sda2", 8, 2);
  probe.AddMount("/c", "ext4", "/dev/sdb1", 8, 17);
  probe.AddMount("/n", "nfs", "srv:/e", 0, 60);
  probe.SetDisks(8, 1, {Disk(8, 0, true)});
  probe.SetDisks(8, 2, {Disk(8, 0, true)});
  probe.SetDisks(8, 17, {Disk(8, 16, true)});
  for (bool withSource : {false, true}) {
    SCOPED_TRACE(withSource);
    FakeSlotSource share;
    share.available = false;
    DriveMng mng(withSource ? &share : nullptr, &probe);
    mng.Reset(0);
    EXPECT_EQ(mng.GetDriveSlot("/a"), 0);
    EXPECT_EQ(mng.GetDriveSlot("/c"), 1);
    EXPECT_EQ(mng.GetDriveSlot("/b"), 0);
    EXPECT_EQ(mng.GetDriveSlot("/n"), -1);
  }
}

// SetDriveId: equal ids in two slots give both slots both bits; a changed id leaves the group.
TEST(DriveMngSetDriveId, GroupMasksFollowIds) {
  FakeDriveProbe probe;
  DriveMng mng(nullptr, &probe);
  mng.Reset(0);
  uint32_t disk = 0x1000, other = 0x1001;
  mng.SetDriveId(2, &disk, 4);
  mng.SetDriveId(3, &disk, 4);
  mng.SetDriveId(30, &disk, 4);
  for (int s : {2, 3, 30}) EXPECT_EQ(mng.slot(s).groupMask, Bit(2) | Bit(3) | Bit(30)) << s;
  EXPECT_EQ(mng.ExpandMask(Bit(2)), Bit(2) | Bit(3) | Bit(30));
  EXPECT_EQ(mng.ExpandMask(Bit(5)), Bit(5));  // a slot without id adds nothing
  mng.SetDriveId(3, &other, 4);
  EXPECT_EQ(mng.slot(2).groupMask, Bit(2) | Bit(30));
  EXPECT_EQ(mng.slot(3).groupMask, Bit(3));
  // The same bytes with another length are another id.
  mng.SetDriveId(4, &disk, 2);
  EXPECT_EQ(mng.slot(4).groupMask, Bit(4));
}

// Reset forgets slots and probe results.
TEST_F(DriveMngTest, ResetForgetsEverything) {
  int a = mng_.GetDriveSlot("/a");
  ASSERT_GE(a, 0);
  mng_.Reset(1);
  EXPECT_TRUE(mng_.slot(a).id.empty());
  EXPECT_EQ(mng_.netDrvMode(), 1);
  int queries = probe_.diskQueries();
  mng_.GetDriveSlot("/a");
  EXPECT_EQ(probe_.diskQueries(), queries + 1);
}

}  // namespace
}  // namespace tvc
