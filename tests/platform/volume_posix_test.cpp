#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/volume.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/io_test_util.h"

namespace tvc::platform {
namespace {

constexpr uint32_t kKinds = FS_NTFS | FS_FAT | FS_REFS | FS_OTHER | FS_LTFS;

bool IsExt4(const std::string& path) {
  struct statfs s;
  return ::statfs(path.c_str(), &s) == 0 && s.f_type == 0xEF53;
}

// The root volume here is ext4: NTFS-like, links of both kinds, sizes from the system.
TEST(Volume, RootIsNtfsLike) {
  if (!IsExt4("/")) GTEST_SKIP() << "/ is not ext4 on this machine";
  auto v = QueryVolume("/");
  ASSERT_TRUE(v.ok()) << v.status().ToString();
  EXPECT_EQ(v->fsName.rfind("ext", 0), 0u) << v->fsName;
  EXPECT_EQ(v->fsFlags & kKinds, FS_NTFS);
  EXPECT_EQ(v->fsFlags & (FS_REPARSE | FS_HARDLINK), FS_REPARSE | FS_HARDLINK);
  EXPECT_FALSE(v->fsFlags & FS_NET);
  struct stat st;
  ASSERT_EQ(::stat("/", &st), 0);
  EXPECT_EQ(v->dev, static_cast<uint64_t>(st.st_dev));
  struct statvfs vfs;
  ASSERT_EQ(::statvfs("/", &vfs), 0);
  EXPECT_EQ(v->clusterSize, vfs.f_bsize);
  // Sector size is a power of two that a block device could have.
  EXPECT_GE(v->sectorSize, 512u);
  EXPECT_EQ(v->sectorSize & (v->sectorSize - 1), 0u);
}

// tmpfs is "other" and gets the links; its direct-I/O answer is what the kernel says (newer
// kernels accept O_DIRECT on tmpfs, older ones refuse it).
TEST(Volume, ShmIsOther) {
  struct statfs s;
  if (::statfs("/dev/shm", &s) != 0 || s.f_type != 0x01021994)
    GTEST_SKIP() << "/dev/shm is not tmpfs here";
  auto v = QueryVolume("/dev/shm");
  ASSERT_TRUE(v.ok()) << v.status().ToString();
  EXPECT_EQ(v->fsName, "tmpfs");
  EXPECT_EQ(v->fsFlags & kKinds, FS_OTHER);
  EXPECT_FALSE(v->fsFlags & FS_NET);
  EXPECT_EQ(v->fsFlags & (FS_REPARSE | FS_HARDLINK), FS_REPARSE | FS_HARDLINK);
  EXPECT_EQ(v->directIo, testing::DirectOpenWorks("/dev/shm"));
}

// A file system that refuses O_DIRECT (procfs) is reported without direct I/O.
TEST(Volume, RefusedDirectIoIsReported) {
  auto v = QueryVolume("/proc/version");
  ASSERT_TRUE(v.ok()) << v.status().ToString();
  EXPECT_EQ(v->fsName, "proc");
  EXPECT_FALSE(v->directIo);
  EXPECT_EQ(v->fsFlags & kKinds, FS_OTHER);
}

// A path that does not exist yet is answered by its nearest existing parent; a disk volume
// where O_DIRECT opens is reported with direct I/O; xattr capabilities match the kernel's.
TEST(Volume, MissingPathUsesParent) {
  testing::TempDir dir(testing::DiskTempParent());
  auto deep = QueryVolume(dir / "not/yet/there");
  auto here = QueryVolume(dir.path());
  ASSERT_TRUE(deep.ok()) << deep.status().ToString();
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(deep->dev, here->dev);
  EXPECT_EQ(deep->fsName, here->fsName);
  EXPECT_EQ(deep->fsFlags, here->fsFlags);
  EXPECT_EQ(here->directIo, testing::DirectOpenWorks(dir.path()));
  // user. xattrs are accepted exactly when FS_STREAM says so.
  int set = ::setxattr(dir.path().c_str(), "user.tvc.test", "1", 1, 0);
  EXPECT_EQ(set == 0, (here->fsFlags & FS_STREAM) != 0);
  auto relative = QueryVolume("no-such-dir-here/x");  // relative: the current directory
  ASSERT_TRUE(relative.ok()) << relative.status().ToString();
}

}  // namespace
}  // namespace tvc::platform
