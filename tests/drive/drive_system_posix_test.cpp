// Drive identification on the machine the tests run on.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "drive/drive_id.h"
#include "drive/drive_info.h"
#include "drive/drive_mng.h"
#include "platform/drive_probe.h"
#include "platform/fs.h"
#include "share/share_info.h"
#include "tests/helpers/temp_dir.h"
#include "tests/share/share_test_env.h"

namespace tvc {
namespace {

using testing::PrivateRunTable;
using testing::TempDir;

// A tmpfs mounted for the test (needs root and a mount namespace that allows it).
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& name = {}) {
    if (!name.empty()) (void)platform::MakeDirectory(dir_ / name);
    point_ = name.empty() ? dir_.path() : dir_ / name;
    mounted_ = ::mount("tvc-test", point_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return point_; }

 private:
  TempDir dir_;
  std::string point_;
  bool mounted_ = false;
};

class DriveSystemTest : public ::testing::Test {
 protected:
  PrivateRunTable table_;
  ShareInfo share_{table_.Options()};
  DriveMng mng_{&share_};
  void SetUp() override {
    share_.Init();
    ASSERT_NE(share_.block(), nullptr);
    share_.SetDriveMng(&mng_);
    mng_.Reset(0);
  }
};

// The mount of "/" is "/"; a path that does not exist yet is answered for its ancestor.
TEST_F(DriveSystemTest, MountPointOfExistingAndMissingPaths) {
  platform::MountEntry root, missing;
  ASSERT_TRUE(platform::SystemDriveProbe().MountPointOf("/", &root));
  EXPECT_EQ(root.mountPoint, "/");
  TempDir dir;
  ASSERT_TRUE(platform::SystemDriveProbe().MountPointOf(dir / "not/yet/there", &missing));
  platform::MountEntry parent;
  ASSERT_TRUE(platform::SystemDriveProbe().MountPointOf(dir.path(), &parent));
  EXPECT_EQ(missing.mountPoint, parent.mountPoint);
}

// Two directories of one file system are the same drive.
TEST_F(DriveSystemTest, TwoDirectoriesOfOneFileSystem) {
  TempDir dir;
  ASSERT_TRUE(platform::MakeDirectories(dir / "one").ok());
  ASSERT_TRUE(platform::MakeDirectories(dir / "two").ok());
  int a = mng_.GetDriveSlot(dir / "one");
  ASSERT_GE(a, 0);
  EXPECT_EQ(a, mng_.GetDriveSlot(dir / "two"));
  EXPECT_TRUE(mng_.IsSameDrive(dir / "one", dir / "two/new-file"));
}

// A tmpfs (/dev/shm) is a drive of its own, apart from the root file system; a tmpfs mounted
// here is apart from both.
TEST_F(DriveSystemTest, TmpfsIsApartFromRoot) {
  platform::MountEntry shm;
  ASSERT_TRUE(platform::SystemDriveProbe().MountPointOf("/dev/shm", &shm));
  ASSERT_EQ(shm.fsType, "tmpfs");
  uint32_t maj, min;
  EXPECT_FALSE(platform::SystemDriveProbe().DeviceOf(shm, &maj, &min));
  int root = mng_.GetDriveSlot("/");
  int shmSlot = mng_.GetDriveSlot("/dev/shm");
  ASSERT_GE(root, 0);
  ASSERT_GE(shmSlot, 0);
  EXPECT_NE(mng_.slot(root).id, mng_.slot(shmSlot).id);
  EXPECT_FALSE(mng_.IsSameDrive("/", "/dev/shm"));
  TmpfsMount tmp;
  if (!tmp.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  int own = mng_.GetDriveSlot(tmp.path());
  ASSERT_GE(own, 0);
  EXPECT_NE(mng_.slot(own).id, mng_.slot(root).id);
  EXPECT_NE(mng_.slot(own).id, mng_.slot(shmSlot).id);
}

// A mount point with a space and a tab in its name is found under its real name.
TEST_F(DriveSystemTest, MountPointWithEscapedCharacters) {
  TmpfsMount tmp("a b\tc");
  if (!tmp.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  platform::MountEntry m;
  ASSERT_TRUE(platform::SystemDriveProbe().MountPointOf(tmp.path() + "/file", &m));
  EXPECT_EQ(m.mountPoint, tmp.path());
  EXPECT_EQ(m.fsType, "tmpfs");
}

// A loop-mounted image lives on the disk that holds the image file: the same drive.
TEST_F(DriveSystemTest, LoopMountIsTheDiskOfItsImage) {
  TempDir dir;
  std::string image = dir / "img", point = dir / "mnt";
  ASSERT_TRUE(platform::MakeDirectory(point).ok());
  std::string make = "truncate -s 8M " + image + " && mkfs.ext4 -q " + image +
                     " 2>/dev/null && mount -o loop " + image + " " + point + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot loop-mount an ext4 image here";
  platform::MountEntry m;
  bool found = platform::SystemDriveProbe().MountPointOf(point, &m);
  bool same = mng_.IsSameDrive(point, dir.path());
  int loopSlot = mng_.GetDriveSlot(point), imageSlot = mng_.GetDriveSlot(dir.path());
  EXPECT_EQ(std::system(("umount " + point).c_str()), 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(m.mountPoint, point);
  EXPECT_EQ(m.fsType, "ext4");
  platform::MountEntry imageMount;
  ASSERT_TRUE(platform::SystemDriveProbe().MountPointOf(dir.path(), &imageMount));
  uint32_t maj, min;
  if (!platform::SystemDriveProbe().DeviceOf(imageMount, &maj, &min))
    GTEST_SKIP() << "the image lies on a volume without a block device";
  EXPECT_TRUE(same);
  EXPECT_EQ(loopSlot, imageSlot);
}

// Two managers on one table (two instances) give the root file system the same slot.
TEST_F(DriveSystemTest, InstancesAgreeOnSlots) {
  ShareInfo other(table_.Options());
  other.Init();
  DriveMng otherMng(&other);
  otherMng.Reset(0);
  int first = mng_.GetDriveSlot("/dev/shm");
  int mine = mng_.GetDriveSlot("/");
  EXPECT_EQ(otherMng.GetDriveSlot("/"), mine);
  EXPECT_EQ(otherMng.GetDriveSlot("/dev/shm"), first);
  EXPECT_NE(first, mine);
}

// Captures what a function writes to standard output.
template <typename F>
std::string CaptureStdout(F f) {
  TempDir dir;
  std::string file = dir / "out";
  std::fflush(stdout);
  int saved = ::dup(1);
  FILE* out = std::fopen(file.c_str(), "w");
  ::dup2(::fileno(out), 1);
  f();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::fclose(out);
  return testing::ReadFile(file);
}

std::string Field(const std::string& block, const std::string& name) {
  size_t at = block.find("  " + name + ": ");
  if (at == std::string::npos) return {};
  at += name.size() + 4;
  return block.substr(at, block.find('\n', at) - at);
}

// --drive_info on "/", "/tmp" and a tmpfs: mount points, slots and ids that make sense.
TEST(DriveInfo, PrintsMountSlotAndId) {
  PrivateRunTable table;
  table.Export();
  const std::string privateLocks = ShareInfo::DefaultOptions().lockDir;
  TmpfsMount tmp;
  std::string third = tmp.mounted() ? tmp.path() : "/dev/shm";
  int status = 0;
  std::string out = CaptureStdout([&] { status = RunDriveInfo({"/", "/tmp", third}); });
  ::unsetenv("TVC_SHM_NAME");
  EXPECT_EQ(status, 0) << out;
  size_t p1 = out.find("/\n"), p2 = out.find("/tmp\n"), p3 = out.find(third + "\n");
  ASSERT_NE(p1, std::string::npos) << out;
  ASSERT_NE(p2, std::string::npos) << out;
  ASSERT_NE(p3, std::string::npos) << out;
  std::string root = out.substr(p1, p2 - p1), tmpBlock = out.substr(p2, p3 - p2),
              fs = out.substr(p3);
  EXPECT_EQ(Field(root, "mount point"), "/");
  EXPECT_EQ(Field(fs, "mount point"), third);
  EXPECT_EQ(Field(fs, "file system").rfind("tmpfs", 0), 0u) << fs;
  EXPECT_NE(Field(root, "id"), "");
  EXPECT_NE(Field(root, "id"), Field(fs, "id"));
  EXPECT_NE(Field(root, "slot"), Field(fs, "slot"));
  // /tmp is the root file system here or a file system of its own; either way the output agrees.
  platform::MountEntry tmpMount;
  ASSERT_TRUE(platform::SystemDriveProbe().MountPointOf("/tmp", &tmpMount));
  EXPECT_EQ(Field(tmpBlock, "mount point"), tmpMount.mountPoint);
  if (tmpMount.mountPoint == "/") {
    EXPECT_EQ(Field(tmpBlock, "id"), Field(root, "id"));
  }
  EXPECT_NE(Field(root, "group mask"), "");
  // RunDriveInfo used the private table, whose locks live in a folder of their own.
  EXPECT_NE(privateLocks.find(table.name()), std::string::npos);
  testing::RemoveTree(privateLocks);
}

}  // namespace
}  // namespace tvc
