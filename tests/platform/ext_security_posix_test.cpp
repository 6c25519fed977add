// Security blocks on real files: owner, group, mode with set-id and sticky bits, access and
// default ACLs, captured from one entry and applied to another, compared with getfacl.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/ext_data.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/io_test_util.h"
#include "tests/platform/mount_util.h"

namespace tvc::platform {
namespace {

using testing::RunAsNobody;
using testing::RunCommand;
using testing::TempDir;

// An open descriptor of a test entry, closed at the end of the scope.
class Fd {
 public:
  Fd(const std::string& path, int flags, mode_t mode = 0600)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  NativeHandle h() const { return static_cast<NativeHandle>(fd_); }

 private:
  int fd_;
};

// getfacl's view of an entry: owner, group, every entry, numeric ids, no header.
std::string Facl(const std::string& path) {
  auto r = RunCommand({"getfacl", "-c", "-n", "-p", path});
  return r.status == 0 ? r.out : "getfacl failed: " + r.out;
}
// The same with the "# owner"/"# group"/"# flags" lines getfacl prints without -c.
std::string FaclWithOwner(const std::string& path) {
  auto r = RunCommand({"getfacl", "-n", "-p", path});
  if (r.status != 0) return "getfacl failed: " + r.out;
  return r.out.substr(r.out.find('\n') + 1);  // without "# file: <path>"
}

bool SetFacl(const std::string& path, const std::string& spec, bool isDefault = false) {
  std::vector<std::string> argv = {"setfacl"};
  if (isDefault) argv.push_back("-d");
  argv.insert(argv.end(), {"-m", spec, path});
  return RunCommand(argv).status == 0;
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

class ExtSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveTool("getfacl") || !testing::HaveTool("setfacl"))
      GTEST_SKIP() << "getfacl/setfacl are not installed (package acl)";
    WriteFileOrDie(dir_ / "probe");
    if (!SetFacl(dir_ / "probe", "u:65534:r"))
      GTEST_SKIP() << dir_.path() << " keeps no POSIX ACLs";
  }
  static void WriteFileOrDie(const std::string& path) { testing::WriteFile(path, "data"); }

  // Captures the security block of `src` (a file or directory) and applies it to `dst`.
  SecurityApplyResult Copy(const std::string& src, const std::string& dst, bool dir) {
    int flags = dir ? O_RDONLY | O_DIRECTORY : O_RDONLY;
    Fd s(src, flags), d(dst, dir ? flags : O_WRONLY);
    EXPECT_TRUE(s.ok() && d.ok());
    std::string block;
    Status c = CaptureSecurityBlock(s.h(), &block);
    EXPECT_TRUE(c.ok()) << c.ToString();
    SecurityApplyResult r;
    Status a = ApplySecurityBlock(d.h(), block, {}, &r);
    EXPECT_TRUE(a.ok()) << a.ToString();
    return r;
  }

  TempDir dir_{testing::DiskTempParent()};
};

bool NoFailure(const SecurityApplyResult& r) {
  for (const ExtPartResult* p : {&r.owner, &r.group, &r.mode, &r.setId, &r.acl, &r.defaultAcl})
    if (p->outcome != ExtOutcome::kNone && p->outcome != ExtOutcome::kApplied) return false;
  return true;
}

// As root every part arrives: owner, group, set-id and sticky bits, access and default ACLs.
TEST_F(ExtSecurityTest, RootCopiesEverything) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  struct {
    const char* what;
    bool dir;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    const char* acl;         // setfacl -m, or null
    const char* defaultAcl;  // setfacl -d -m, or null
  } rows[] = {
      {"plain file", false, 0, 0, 0644, nullptr, nullptr},
      {"set-uid file of another owner", false, 1234, 5678, 04755, nullptr, nullptr},
      {"file with named entries", false, 1234, 100, 0640, "u:65534:r,g:4:rw", nullptr},
      {"set-gid directory with both ACLs", true, 1000, 1000, 02775, "u:65534:rwx",
       "u:65534:rx,g:7:r"},
      {"sticky directory with a default ACL only", true, 65534, 65534, 01777, nullptr, "o::r"},
  };
  for (const auto& r : rows) {
    std::string src = dir_ / (std::string("src-") + r.what),
                dst = dir_ / (std::string("dst-") + r.what);
    if (r.dir) {
      ASSERT_EQ(::mkdir(src.c_str(), 0700), 0);
      ASSERT_EQ(::mkdir(dst.c_str(), 0700), 0);
    } else {
      WriteFileOrDie(src);
      WriteFileOrDie(dst);
    }
    if (r.acl) {
      ASSERT_TRUE(SetFacl(src, r.acl)) << r.what;
    }
    if (r.defaultAcl) {
      ASSERT_TRUE(SetFacl(src, r.defaultAcl, true)) << r.what;
    }
    ASSERT_EQ(::chown(src.c_str(), r.uid, r.gid), 0);
    ASSERT_EQ(::chmod(src.c_str(), r.mode), 0);  // after chown, which clears set-id bits
    SecurityApplyResult res = Copy(src, dst, r.dir);
    EXPECT_TRUE(NoFailure(res)) << r.what;
    EXPECT_EQ(FaclWithOwner(dst), FaclWithOwner(src)) << r.what;
    struct stat s = Stat(src), d = Stat(dst);
    EXPECT_EQ(d.st_uid, s.st_uid) << r.what;
    EXPECT_EQ(d.st_gid, s.st_gid) << r.what;
    EXPECT_EQ(d.st_mode & 07777, s.st_mode & 07777) << r.what;
    EXPECT_EQ(d.st_mode & 07777, r.mode) << r.what;
  }
}

// A destination that has ACLs the source lacks loses them: the copy mirrors, it does not add.
TEST_F(ExtSecurityTest, StaleAclsAreRemoved) {
  std::string src = dir_ / "src", dst = dir_ / "dst";
  ASSERT_EQ(::mkdir(src.c_str(), 0750), 0);
  ASSERT_EQ(::mkdir(dst.c_str(), 0700), 0);
  ASSERT_TRUE(SetFacl(dst, "u:65534:rwx"));
  ASSERT_TRUE(SetFacl(dst, "u:65534:rx", true));
  SecurityApplyResult r = Copy(src, dst, true);
  EXPECT_EQ(r.acl.outcome, ExtOutcome::kApplied);
  EXPECT_EQ(r.defaultAcl.outcome, ExtOutcome::kApplied);
  EXPECT_EQ(Facl(dst), Facl(src));
  // Nothing stale, nothing to do: the parts say so.
  r = Copy(src, dst, true);
  EXPECT_EQ(r.acl.outcome, ExtOutcome::kNone);
  EXPECT_EQ(r.defaultAcl.outcome, ExtOutcome::kNone);
}

// The block carries the ACL entries getfacl shows; a capture of a file without an extended
// ACL carries none.
TEST_F(ExtSecurityTest, CapturedEntriesMatchTheFile) {
  std::string f = dir_ / "f", g = dir_ / "g";
  WriteFileOrDie(f);
  WriteFileOrDie(g);
  ASSERT_TRUE(SetFacl(f, "u:65534:r,g:4:w,m::rw"));
  ASSERT_EQ(::chmod(g.c_str(), 0604), 0);
  auto capture = [](const std::string& path) {
    Fd fd(path, O_RDONLY);
    std::string block;
    EXPECT_TRUE(CaptureSecurityBlock(fd.h(), &block).ok());
    SecurityInfo s;
    EXPECT_TRUE(DecodeSecurityBlock(block, &s));
    return s;
  };
  SecurityInfo withAcl = capture(f);
  ASSERT_EQ(withAcl.accessAcl.size(), 6u);
  EXPECT_EQ(withAcl.accessAcl[1], (AclEntry{ACLTAG_USER, ACLPERM_READ, 65534}));
  EXPECT_EQ(withAcl.accessAcl[3], (AclEntry{ACLTAG_GROUP, ACLPERM_WRITE, 4}));
  EXPECT_EQ(withAcl.accessAcl[4], (AclEntry{ACLTAG_MASK, ACLPERM_READ | ACLPERM_WRITE, ACL_NO_ID}));
  EXPECT_TRUE(withAcl.defaultAcl.empty());
  SecurityInfo plain = capture(g);
  EXPECT_TRUE(plain.accessAcl.empty());
  EXPECT_EQ(plain.mode, 0604u);
}

// A plan leaves out what it leaves out: nothing of a skipped part changes.
TEST_F(ExtSecurityTest, PlanSkipsParts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  std::string src = dir_ / "src", dst = dir_ / "dst";
  WriteFileOrDie(src);
  WriteFileOrDie(dst);
  ASSERT_TRUE(SetFacl(src, "u:65534:r"));
  ASSERT_EQ(::chown(src.c_str(), 1234, 1234), 0);
  ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
  std::string block;
  {
    Fd s(src, O_RDONLY);
    ASSERT_TRUE(CaptureSecurityBlock(s.h(), &block).ok());
  }
  Fd d(dst, O_WRONLY);
  SecurityApplyResult r;
  ASSERT_TRUE(
      ApplySecurityBlock(d.h(), block, {.owner = false, .mode = true, .acl = false}, &r).ok());
  struct stat st = Stat(dst);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(r.owner.outcome, ExtOutcome::kNone);
  EXPECT_EQ(r.acl.outcome, ExtOutcome::kNone);
  EXPECT_EQ(Facl(dst).find("user:65534"), std::string::npos) << Facl(dst);
}

// An ordinary user cannot give a file away: owner (and a group that is not theirs) are
// refused as not permitted, the kernel drops set-gid for a foreign group, and the rest (mode,
// ACL) arrives all the same.
TEST_F(ExtSecurityTest, OrdinaryUserGetsTheRest) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to prepare and to become nobody";
  std::string src = dir_ / "src";
  WriteFileOrDie(src);
  ASSERT_TRUE(SetFacl(src, "u:1234:rw"));
  ASSERT_EQ(::chmod(src.c_str(), 02770), 0);  // group root, set-gid
  std::string block;
  {
    Fd s(src, O_RDONLY);
    ASSERT_TRUE(CaptureSecurityBlock(s.h(), &block).ok());
  }
  // The work directory belongs to nobody so that the child can create its file there.
  ASSERT_EQ(::chown(dir_.path().c_str(), testing::kNobodyUid, testing::kNobodyGid), 0);
  struct {
    const char* what;
    gid_t dstGroup;  // group of the destination before the copy (its owner is nobody)
    ExtOutcome group, setId;
  } rows[] = {
      // nobody's own group stays; set-gid is withheld, because the copy's group is not the
      // source's (a set-gid copy would hand out a group the source never had)
      {"own group", testing::kNobodyGid, ExtOutcome::kNotPermitted, ExtOutcome::kNotPermitted},
      // already root's group: nothing to change, but set-gid on a foreign group is dropped
      {"foreign group", 0, ExtOutcome::kNone, ExtOutcome::kNotPermitted},
  };
  for (const auto& row : rows) {
    std::string dst = dir_ / (std::string("dst-") + row.what);
    WriteFileOrDie(dst);
    ASSERT_EQ(::chown(dst.c_str(), testing::kNobodyUid, row.dstGroup), 0);
    std::string outcome = RunAsNobody([&] {
      Fd d(dst, O_WRONLY);
      SecurityApplyResult r;
      if (!d.ok() || !ApplySecurityBlock(d.h(), block, {}, &r).ok())
        return std::string("apply failed");
      auto o = [](const ExtPartResult& p) {
        return std::to_string(static_cast<int>(p.outcome)) + "/" + std::to_string(p.code) + " ";
      };
      return o(r.owner) + o(r.group) + o(r.mode) + o(r.setId) + o(r.acl);
    });
    auto o = [](ExtOutcome x, int code) {
      return std::to_string(static_cast<int>(x)) + "/" + std::to_string(code) + " ";
    };
    int groupCode = row.group == ExtOutcome::kNone ? 0 : EPERM;
    int setIdCode = row.setId == ExtOutcome::kApplied ? 0 : EPERM;
    EXPECT_EQ(outcome, o(ExtOutcome::kNotPermitted, EPERM) + o(row.group, groupCode) +
                           o(ExtOutcome::kApplied, 0) + o(row.setId, setIdCode) +
                           o(ExtOutcome::kApplied, 0))
        << row.what;
    struct stat st = Stat(dst);
    EXPECT_EQ(st.st_uid, testing::kNobodyUid) << row.what;
    EXPECT_EQ(st.st_mode & 0777, 0770u) << row.what;
    EXPECT_NE(Facl(dst).find("user:1234:rw-"), std::string::npos) << Facl(dst);
  }
}

// A symbolic link gets its own owner and group; its target is not touched.
TEST_F(ExtSecurityTest, LinkOwnerIsTheLinksOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  std::string target = dir_ / "target", src = dir_ / "src", dst = dir_ / "dst";
  WriteFileOrDie(target);
  ASSERT_EQ(::symlink("target", src.c_str()), 0);
  ASSERT_EQ(::symlink("target", dst.c_str()), 0);
  ASSERT_EQ(::lchown(src.c_str(), 1234, 4321), 0);
  std::string block;
  ASSERT_TRUE(CaptureLinkSecurityBlock(src, &block).ok());
  SecurityApplyResult r;
  ASSERT_TRUE(ApplyLinkSecurityBlock(dst, block, {}, &r).ok());
  EXPECT_EQ(r.owner.outcome, ExtOutcome::kApplied);
  EXPECT_EQ(r.mode.outcome, ExtOutcome::kNone);
  struct stat l = Stat(dst), t = Stat(target);
  EXPECT_EQ(l.st_uid, 1234u);
  EXPECT_EQ(l.st_gid, 4321u);
  EXPECT_EQ(t.st_uid, 0u);
  EXPECT_EQ(t.st_gid, 0u);
}

// A malformed block is refused before anything is touched.
TEST_F(ExtSecurityTest, MalformedBlockTouchesNothing) {
  std::string dst = dir_ / "dst";
  WriteFileOrDie(dst);
  ASSERT_EQ(::chmod(dst.c_str(), 0600), 0);
  SecurityInfo s;
  s.mode = 0777;
  std::string block;
  ASSERT_TRUE(EncodeSecurityBlock(s, &block));
  block.pop_back();
  Fd d(dst, O_WRONLY);
  SecurityApplyResult r;
  EXPECT_EQ(ApplySecurityBlock(d.h(), block, {}, &r).code(), EINVAL);
  EXPECT_EQ(Stat(dst).st_mode & 07777, 0600u);
}

// A file system without ACLs (ramfs) captures none and refuses to keep one: "unsupported",
// while owner and mode still arrive.
TEST(ExtSecurityUnsupported, RamfsRefusesAcls) {
  testing::ScopedMount mnt("ramfs", nullptr);
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  std::string f = mnt / "f";
  testing::WriteFile(f, "x");
  Fd fd(f, O_WRONLY);
  std::string block;
  ASSERT_TRUE(CaptureSecurityBlock(fd.h(), &block).ok());
  SecurityInfo captured;
  ASSERT_TRUE(DecodeSecurityBlock(block, &captured));
  EXPECT_TRUE(captured.accessAcl.empty());
  SecurityInfo s;
  s.uid = 1234;
  s.gid = 1234;
  s.mode = 0640;
  s.accessAcl = {{ACLTAG_USER_OBJ, 6, ACL_NO_ID},
                 {ACLTAG_USER, 4, 65534},
                 {ACLTAG_GROUP_OBJ, 4, ACL_NO_ID},
                 {ACLTAG_MASK, 4, ACL_NO_ID},
                 {ACLTAG_OTHER, 0, ACL_NO_ID}};
  ASSERT_TRUE(EncodeSecurityBlock(s, &block));
  SecurityApplyResult r;
  ASSERT_TRUE(ApplySecurityBlock(fd.h(), block, {}, &r).ok());
  EXPECT_EQ(r.acl.outcome, ExtOutcome::kUnsupported);
  EXPECT_TRUE(IsFidelityOutcome(r.acl.outcome));
  EXPECT_EQ(r.mode.outcome, ExtOutcome::kApplied);
  EXPECT_EQ(r.owner.outcome, ExtOutcome::kApplied);
  EXPECT_EQ(Stat(f).st_uid, 1234u);
}

}  // namespace
}  // namespace tvc::platform
