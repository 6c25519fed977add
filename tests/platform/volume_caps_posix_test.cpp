#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/volume.h"
#include "platform/volume_caps.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/io_test_util.h"
#include "tests/platform/mount_util.h"

namespace tvc::platform {
namespace {

constexpr int64_t kSecond = 10'000'000;

// Names in `dir` ("." and ".." left out).
int EntriesIn(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") ++n;
  }
  ::closedir(d);
  return n;
}

// Sets TVC_VOLUME_CAPS for one scope.
class ScopedCapsEnv {
 public:
  explicit ScopedCapsEnv(const char* value) { ::setenv("TVC_VOLUME_CAPS", value, 1); }
  ~ScopedCapsEnv() { ::unsetenv("TVC_VOLUME_CAPS"); }
};

// The override's names, durations and refusals.
TEST(CapsOverride, Parse) {
  struct {
    const char* text;
    bool ok;
    uint32_t lost;
    int64_t granularity;
  } rows[] = {
      // empty text, and empty items, force nothing
      {"", true, 0, 0},
      {" , ,", true, 0, 0},
      // names with blanks around them, in any order
      {"acl, owner ,hardlink", true, CAPPROBE_ACL | CAPPROBE_OWNER | CAPPROBE_HARDLINK, 0},
      {"user_xattr,trusted_xattr,security_xattr,symlink,mode", true,
       CAPPROBE_USER_XATTR | CAPPROBE_TRUSTED_XATTR | CAPPROBE_SECURITY_XATTR | CAPPROBE_SYMLINK |
           CAPPROBE_MODE,
       0},
      // set-id bits alone have a bit of their own
      {"setid", true, CAPFORCE_SETID, 0},
      // durations in every unit
      {"time=2s", true, 0, 2 * kSecond},
      {"time=10ms", true, 0, 100'000},
      {"time=1us", true, 0, 10},
      {"time=100ns", true, 0, 1},
      // refused: an unknown name, finer than 100 ns, no unit, zero, a typo in the unit
      {"acl,bogus", false, 0, 0},
      {"time=150ns", false, 0, 0},
      {"time=2", false, 0, 0},
      {"time=0s", false, 0, 0},
      {"time=2sec", false, 0, 0},
  };
  for (const auto& r : rows) {
    CapsOverride o;
    o.lost = 0xdead;
    EXPECT_EQ(ParseCapsOverride(r.text, &o), r.ok) << r.text;
    EXPECT_EQ(o.lost, r.lost) << r.text;
    EXPECT_EQ(o.timeGranularity, r.granularity) << r.text;
  }
}

// Forced answers read as the design of each capability says: refusals carry the code given,
// owner, mode and set-id read as ignored; forcing the mode forces set-id too.
TEST(CapsOverride, Apply) {
  VolumeCaps caps;
  caps.fixedFileMode = 0755;
  CapsOverride o;
  ASSERT_TRUE(ParseCapsOverride("acl,owner,mode,time=1s", &o));
  ApplyCapsOverride(o, 95, &caps);
  EXPECT_TRUE(caps.acl.Lost());
  EXPECT_EQ(caps.acl.code, 95);
  EXPECT_TRUE(caps.owner.Lost());
  EXPECT_EQ(caps.owner.code, 0);
  EXPECT_TRUE(caps.mode.Lost());
  EXPECT_TRUE(caps.setId.Lost());
  EXPECT_EQ(caps.fixedFileMode, 0u);
  EXPECT_FALSE(caps.hardLink.Lost());
  EXPECT_EQ(caps.timeGranularity, kSecond);
  VolumeCaps only;
  ASSERT_TRUE(ParseCapsOverride("setid", &o));
  ApplyCapsOverride(o, 95, &only);
  EXPECT_TRUE(only.setId.Lost());
  EXPECT_FALSE(only.mode.Lost());
}

// The probe time (odd second, all nanosecond digits set) tells each usual granularity apart.
TEST(TimeGranularity, FromProbe) {
  constexpr int64_t s = 1700000001, ns = 123456789;
  struct {
    const char* what;
    int64_t gotSec, gotNsec, want;
  } rows[] = {
      {"nanoseconds", s, ns, 1},
      {"100 ns (ntfs3)", s, 123456700, 1},
      {"microseconds", s, 123456000, 10},
      {"microseconds, rounded to nearest", s, 123457000, 10},
      {"10 ms (exFAT)", s, 120000000, 100'000},
      {"whole seconds", s, 0, kSecond},
      {"two seconds (FAT)", s - 1, 0, 2 * kSecond},
      {"nothing usual", s, 5, 0},
      {"another second altogether", s + 7, 0, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(TimeGranularityFromProbe(s, ns, r.gotSec, r.gotNsec), r.want) << r.what;
}

// Probed answers adjust the volume flags; what was not probed stays as it was.
TEST(VolumeCapsFlags, AdjustFsFlags) {
  VolumeCaps caps;
  caps.acl = {true, false, 95};
  caps.hardLink = {true, true, 0};
  uint32_t flags = caps.AdjustFsFlags(FS_ACL | FS_STREAM);
  EXPECT_EQ(flags, FS_STREAM | FS_HARDLINK);
}

// A disk volume as root keeps everything, at full time precision, and the probe leaves the
// directory as it found it.
TEST(VolumeCapsProbe, DiskVolumeAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::TempDir dir(testing::DiskTempParent());
  auto caps = ProbeVolumeCaps(dir.path(), CAPPROBE_ALL);
  ASSERT_TRUE(caps.ok()) << caps.status().ToString();
  EXPECT_EQ(EntriesIn(dir.path()), 0);
  EXPECT_EQ(caps->probes, CAPPROBE_ALL);
  for (const Capability* c :
       {&caps->acl, &caps->userXattr, &caps->trustedXattr, &caps->securityXattr, &caps->owner,
        &caps->mode, &caps->setId, &caps->hardLink, &caps->symlink}) {
    EXPECT_TRUE(c->probed);
    EXPECT_TRUE(c->kept) << c->code;
  }
  EXPECT_EQ(caps->timeGranularity, 1);
  EXPECT_EQ(caps->newUid, 0u);
  struct stat st {};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  EXPECT_EQ(caps->dev, static_cast<uint64_t>(st.st_dev));
}

// Only the probes asked for run: a job without ACL, attribute and link options sets no ACL,
// attribute or owner anywhere.
TEST(VolumeCapsProbe, OnlyTheProbesAskedFor) {
  testing::TempDir dir(testing::DiskTempParent());
  auto caps = ProbeVolumeCaps(dir.path(), CAPPROBE_MODE | CAPPROBE_TIME);
  ASSERT_TRUE(caps.ok()) << caps.status().ToString();
  EXPECT_EQ(caps->probes, CAPPROBE_MODE | CAPPROBE_TIME);
  EXPECT_TRUE(caps->mode.probed);
  EXPECT_TRUE(caps->setId.probed);
  for (const Capability* c : {&caps->acl, &caps->userXattr, &caps->trustedXattr,
                              &caps->securityXattr, &caps->owner, &caps->hardLink, &caps->symlink})
    EXPECT_FALSE(c->probed);
}

// A destination that does not exist yet is probed in its nearest existing parent, which is
// left as it was.
TEST(VolumeCapsProbe, MissingDirectoryUsesItsParent) {
  testing::TempDir dir(testing::DiskTempParent());
  auto caps = ProbeVolumeCaps(dir / "not/yet", CAPPROBE_MODE | CAPPROBE_TIME);
  ASSERT_TRUE(caps.ok()) << caps.status().ToString();
  EXPECT_EQ(caps->timeGranularity, 1);
  EXPECT_EQ(EntriesIn(dir.path()), 0);
  auto cached = QueryVolumeCaps(dir / "not/yet", CAPPROBE_TIME);
  ASSERT_TRUE(cached.ok()) << cached.status().ToString();
  EXPECT_EQ(cached->dev, caps->dev);
}

// ramfs keeps owners, modes and links but no attribute and no ACL: those read "unsupported".
TEST(VolumeCapsProbe, Ramfs) {
  testing::ScopedMount mnt("ramfs", nullptr);
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  auto caps = ProbeVolumeCaps(mnt.path(), CAPPROBE_ALL);
  ASSERT_TRUE(caps.ok()) << caps.status().ToString();
  for (const Capability* c :
       {&caps->acl, &caps->userXattr, &caps->trustedXattr, &caps->securityXattr}) {
    EXPECT_TRUE(c->Lost());
    EXPECT_EQ(c->code, EOPNOTSUPP);
  }
  for (const Capability* c :
       {&caps->owner, &caps->mode, &caps->setId, &caps->hardLink, &caps->symlink})
    EXPECT_TRUE(c->kept);
  EXPECT_EQ(caps->timeGranularity, 1);
  EXPECT_EQ(EntriesIn(mnt.path()), 0);
}

// tmpfs as root keeps everything this kernel gives it; at least links, modes and owners.
TEST(VolumeCapsProbe, Tmpfs) {
  testing::ScopedMount mnt("tmpfs", "size=1m");
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  auto caps = ProbeVolumeCaps(mnt.path(), CAPPROBE_ALL);
  ASSERT_TRUE(caps.ok()) << caps.status().ToString();
  for (const Capability* c : {&caps->owner, &caps->mode, &caps->setId, &caps->hardLink,
                              &caps->symlink, &caps->trustedXattr})
    EXPECT_TRUE(c->kept) << c->code;
  EXPECT_EQ(caps->timeGranularity, 1);
  // Agrees with what the volume description says about ACLs and user attributes.
  auto vol = QueryVolume(mnt.path());
  ASSERT_TRUE(vol.ok());
  EXPECT_EQ(caps->AdjustFsFlags(vol->fsFlags), vol->fsFlags);
}

// ext4 with 128-byte inodes keeps whole seconds only.
TEST(VolumeCapsProbe, Ext4SmallInodesKeepSeconds) {
  testing::ScopedLoopMount mnt({"mkfs.ext4", "-q", "-F", "-I", "128"}, 16);
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  auto caps = ProbeVolumeCaps(mnt.path(), CAPPROBE_TIME | CAPPROBE_ACL | CAPPROBE_HARDLINK);
  ASSERT_TRUE(caps.ok()) << caps.status().ToString();
  EXPECT_EQ(caps->timeGranularity, kSecond);
  EXPECT_TRUE(caps->acl.kept);
  EXPECT_TRUE(caps->hardLink.kept);
}

// vfat keeps no owners, modes, set-id bits, links or attributes, and times of 2 s.
TEST(VolumeCapsProbe, Vfat) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testing::ScopedLoopMount mnt({"mkfs.vfat"}, 16);
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  auto caps = ProbeVolumeCaps(mnt.path(), CAPPROBE_ALL);
  ASSERT_TRUE(caps.ok()) << caps.status().ToString();
  for (const Capability* c : {&caps->acl, &caps->userXattr, &caps->trustedXattr, &caps->owner,
                              &caps->mode, &caps->setId, &caps->hardLink, &caps->symlink})
    EXPECT_TRUE(c->Lost());
  EXPECT_EQ(caps->timeGranularity, 2 * kSecond);
  EXPECT_EQ(caps->AdjustFsFlags(FS_ACL | FS_STREAM | FS_REPARSE | FS_HARDLINK), 0u);
}

// An ordinary user may not give files away nor set trusted. attributes: both "not
// permitted"; user attributes and links work.
TEST(VolumeCapsProbe, OrdinaryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  testing::TempDir dir(testing::DiskTempParent());
  ASSERT_EQ(::chown(dir.path().c_str(), testing::kNobodyUid, testing::kNobodyGid), 0);
  std::string out = testing::RunAsNobody([&] {
    auto caps = ProbeVolumeCaps(dir.path(), CAPPROBE_ALL);
    if (!caps.ok()) return caps.status().ToString();
    auto c = [](const Capability& x) {
      return std::to_string(x.kept) + "/" + std::to_string(x.code) + " ";
    };
    return c(caps->owner) + c(caps->trustedXattr) + c(caps->userXattr) + c(caps->hardLink) +
           std::to_string(caps->newUid);
  });
  std::string refused = "0/" + std::to_string(EPERM) + " ";
  EXPECT_EQ(out, refused + refused + "1/0 1/0 " + std::to_string(testing::kNobodyUid));
  EXPECT_EQ(EntriesIn(dir.path()), 0);
}

// A directory where no scratch directory can be made gives no answers (an error), unless the
// volume was asked already: the cache answers once per volume, and later asks run only the
// probes not run yet.
TEST(VolumeCapsProbe, CacheAnswersOncePerVolume) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  testing::TempDir parent(testing::DiskTempParent());
  std::string writable = parent / "w", closed = parent / "c";
  ASSERT_EQ(::mkdir(writable.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(closed.c_str(), 0755), 0);
  ASSERT_EQ(::chown(writable.c_str(), testing::kNobodyUid, testing::kNobodyGid), 0);
  ASSERT_EQ(::chmod(parent.path().c_str(), 0755), 0);
  std::string out = testing::RunAsNobody([&] {
    std::string o;
    o += ProbeVolumeCaps(closed, CAPPROBE_TIME).ok() ? "probed " : "refused ";
    auto first = QueryVolumeCaps(writable, CAPPROBE_TIME);
    o += first.ok() ? std::to_string(first->probes) + " " : "failed ";
    auto cached = QueryVolumeCaps(closed, CAPPROBE_TIME);
    o += cached.ok() ? "cached " : "failed ";
    auto more = QueryVolumeCaps(closed, CAPPROBE_HARDLINK);  // a new probe: needs a scratch
    o += more.ok() ? "probed" : "refused";
    auto merged = QueryVolumeCaps(writable, CAPPROBE_HARDLINK);
    o += merged.ok() ? " " + std::to_string(merged->probes) : " failed";
    return o;
  });
  EXPECT_EQ(out, "refused " + std::to_string(CAPPROBE_TIME) + " cached refused " +
                     std::to_string(CAPPROBE_TIME | CAPPROBE_HARDLINK));
}

// The override applies to probed and cached answers alike.
TEST(VolumeCapsProbe, OverrideForcesAnswers) {
  testing::TempDir dir(testing::DiskTempParent());
  ScopedCapsEnv env("user_xattr,hardlink,time=2s");
  for (bool cached : {false, true}) {
    auto caps = cached ? QueryVolumeCaps(dir.path(), CAPPROBE_ALL)
                       : ProbeVolumeCaps(dir.path(), CAPPROBE_ALL);
    ASSERT_TRUE(caps.ok()) << caps.status().ToString();
    EXPECT_TRUE(caps->userXattr.Lost());
    EXPECT_EQ(caps->userXattr.code, EOPNOTSUPP);
    EXPECT_TRUE(caps->hardLink.Lost());
    EXPECT_FALSE(caps->symlink.Lost());
    EXPECT_EQ(caps->timeGranularity, 2 * kSecond);
  }
}

}  // namespace
}  // namespace tvc::platform
