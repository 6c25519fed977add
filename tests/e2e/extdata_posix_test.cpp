// Extended data copied by the real tvc binary (--acl, --stream): owners, set-id bits, access
// and default ACLs compared with getfacl, attributes of every name space with binary and empty
// values, the unprivileged case, and destinations that cannot keep everything (tmpfs, a vfat
// image, a volume whose answers are forced) with their fidelity records and counts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/mount_util.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

using Attrs = std::map<std::string, std::string>;  // "rel/path name" -> value

void SetX(const std::string& path, const std::string& name, const std::string& value) {
  ASSERT_EQ(lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << path << " " << name << ": " << strerror(errno);
}

// Every attribute of every entry below `root` (the root itself included), without the ACL
// attributes (getfacl compares those) and the verification record.
Attrs AllAttrs(const std::string& root) {
  Attrs out;
  std::vector<std::string> paths = {root};
  for (auto& e : fs::recursive_directory_iterator(root)) paths.push_back(e.path().string());
  for (const std::string& p : paths) {
    char names[65536];
    ssize_t n = llistxattr(p.c_str(), names, sizeof names);
    for (ssize_t i = 0; i < n;) {
      std::string name(names + i);
      i += static_cast<ssize_t>(name.size()) + 1;
      if (name.rfind("system.posix_acl", 0) == 0 || name == "user.tv_verify" ||
          name == "security.selinux")
        continue;
      char value[65536];
      ssize_t v = lgetxattr(p.c_str(), name.c_str(), value, sizeof value);
      out[p.substr(root.size()) + " " + name] = v < 0 ? "<unreadable>" : std::string(value, v);
    }
  }
  return out;
}

// getfacl of the whole tree, numeric, with the root's own path cut out of every line; the
// entries sorted by path (getfacl lists them in directory order, which differs between trees).
std::string Acls(const std::string& root) {
  CommandResult r = RunCommand({"getfacl", "-R", "-n", "-p", root});
  std::string text = r.out;
  for (size_t at = 0; (at = text.find(root, at)) != std::string::npos;) text.erase(at, root.size());
  std::vector<std::string> entries;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\n\n", start);
    end = end == std::string::npos ? text.size() : end + 2;
    entries.push_back(text.substr(start, end - start));
    start = end;
  }
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const std::string& e : entries) out += e;
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The file log of the last run below the home.
std::string LastFileLog(const TvcHome& home) {
  std::string newest;
  std::string dir = home.StateDir() + "/Log";
  if (!fs::exists(dir)) return "";
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().string() > newest) newest = e.path().string();
  return newest.empty() ? "" : ReadFile(newest);
}

class ExtData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root (owners, trusted.* attributes, mounts)";
    if (!HaveTool("getfacl") || !HaveTool("setfacl"))
      GTEST_SKIP() << "needs getfacl and setfacl (the acl package, scripts/setup.sh)";
  }

  // A tree with foreign owners, set-id and sticky bits, ACLs of both kinds, and attributes of
  // the user, trusted and security name spaces with binary, empty and large values.
  void MakeTree(const std::string& src) {
    WriteFile(src + "/suid", "set-uid program");
    WriteFile(src + "/attrs", std::string(300000, 'a'));
    WriteFile(src + "/empty", "");
    WriteFile(src + "/shared/inside", "inside");
    ASSERT_EQ(chown((src + "/suid").c_str(), 1234, 2345), 0);
    ASSERT_EQ(chmod((src + "/suid").c_str(), 06755), 0);
    ASSERT_EQ(chown((src + "/shared").c_str(), 1234, 2345), 0);
    ASSERT_EQ(chmod((src + "/shared").c_str(), 03775), 0);
    ASSERT_EQ(RunCommand({"setfacl", "-m", "u:99:rx,g:98:r", src + "/suid"}).status, 0);
    ASSERT_EQ(RunCommand({"setfacl", "-m", "u:97:rwx", src + "/shared"}).status, 0);
    ASSERT_EQ(RunCommand({"setfacl", "-d", "-m", "g:98:rwx", src + "/shared"}).status, 0);
    SetX(src + "/attrs", "user.binary", std::string("\0\x01\xfe\xff\0", 5));
    SetX(src + "/attrs", "user.empty", "");
    SetX(src + "/attrs", "user.large", std::string(2000, 'L'));
    SetX(src + "/attrs", "trusted.marker", std::string("\x00tr", 3));
    SetX(src + "/attrs", "user.tv_verify", "the source's own record");
    SetX(src + "/empty", "trusted.empty", "");
    SetX(src + "/shared", "user.dirstream", "on a directory");
    SetX(src + "/shared", "trusted.dir", "t");
    // A security module may refuse names it does not know: then the tree goes without one.
    haveSecurity_ = lsetxattr((src + "/attrs").c_str(), "security.tvc_test", "sec", 3, 0) == 0;
  }

  TvcHome home_;
  bool haveSecurity_ = false;
};

// As root everything is copied: owners and groups, set-id and sticky bits, access and default
// ACLs (the same getfacl output), every attribute with its exact bytes; the verification
// record is never copied as a stream, and nothing is reported lost.
TEST_F(ExtData, EverythingIsCopiedAsRoot) {
  std::string src = home_ / "src", dst = home_ / "dst";
  MakeTree(src);
  RunResult r = home_.Run({"--cmd=diff", "--acl", "--stream", src, "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("NotPreserved = 0"), std::string::npos) << r.out;
  EXPECT_EQ(Acls(dst), Acls(src));
  EXPECT_NE(Acls(dst).find("default:group:98:rwx"), std::string::npos);
  Attrs want = AllAttrs(src);
  if (haveSecurity_) {
    EXPECT_EQ(want.count("/attrs security.tvc_test"), 1u);
  }
  EXPECT_EQ(AllAttrs(dst), want);
  char rec[64];
  EXPECT_LT(lgetxattr((dst + "/attrs").c_str(), "user.tv_verify", rec, sizeof rec), 0);
  struct stat st {};
  ASSERT_EQ(lstat((dst + "/suid").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(st.st_mode & 07777, 06755u);
  ASSERT_EQ(lstat((dst + "/shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 03775u);
  EXPECT_EQ(ReadFile(dst + "/shared/inside"), "inside");
}

// Without the options only the mode travels: no owner, no ACL, no attribute. The copies
// belong to root, so the set-id bits of another user's entries are left off (and named).
TEST_F(ExtData, WithoutOptionsOnlyTheModeIsCopied) {
  std::string src = home_ / "src", dst = home_ / "dst";
  MakeTree(src);
  RunResult r = home_.Run({"--cmd=diff", src, "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(AllAttrs(dst), Attrs{});
  EXPECT_EQ(Acls(dst).find("user:99"), std::string::npos) << Acls(dst);
  EXPECT_EQ(Acls(dst).find("default:"), std::string::npos) << Acls(dst);
  struct stat st {};
  ASSERT_EQ(lstat((dst + "/suid").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(lstat((dst + "/shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01775u);
  EXPECT_NE(r.out.find("NotPreserved = 2"), std::string::npos) << r.out;
}

// A second run onto the copy removes what the source no longer has: a stream, an ACL entry,
// a trusted attribute.
TEST_F(ExtData, StaleDataOfTheDestinationGoes) {
  std::string src = home_ / "src", dst = home_ / "dst";
  MakeTree(src);
  ASSERT_EQ(home_.Run({"--cmd=diff", "--acl", "--stream", src, "--to=" + dst}).status, 0);
  ASSERT_EQ(lremovexattr((src + "/attrs").c_str(), "user.large"), 0);
  ASSERT_EQ(lremovexattr((src + "/attrs").c_str(), "trusted.marker"), 0);
  ASSERT_EQ(RunCommand({"setfacl", "-x", "u:99", src + "/suid"}).status, 0);
  RunResult r = home_.Run({"--cmd=force_copy", "--acl", "--stream", src, "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Acls(dst), Acls(src));
  EXPECT_EQ(AllAttrs(dst), AllAttrs(src));
}

// An unprivileged user cannot give files away: the owner is refused (named once in the error
// text, however many files), everything else is copied, each such file has its record, and
// the job succeeds.
TEST_F(ExtData, OwnershipRefusedForAnUnprivilegedUser) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
  std::string work = home_ / "work", src = work + "/src", dst = work + "/dst";
  WriteFile(src + "/a", "a");
  WriteFile(src + "/b", "b");
  WriteFile(src + "/mine", "mine");
  fs::create_directories(home_.Home());
  for (const std::string& p : {work, src, src + "/mine", home_.Home()})
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  for (const std::string& p : {src + "/a", src + "/b"}) {
    ASSERT_EQ(chown(p.c_str(), 1234, 1234), 0);
    ASSERT_EQ(chmod(p.c_str(), 0644), 0);
    ASSERT_EQ(RunCommand({"setfacl", "-m", "u:99:rw", p}).status, 0);
  }
  SetX(src + "/mine", "user.s", "stream of nobody");
  RunResult r = home_.Run(
      {"--cmd=diff", "--acl", "--stream", "--filelog", src, "--to=" + dst},
      {.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.err, "BackupWrite(ACL/EADATA)(Operation not permitted1) : "), 1u) << r.err;
  EXPECT_NE(r.out.find("NotPreserved = 2"), std::string::npos) << r.out;
  std::string log = LastFileLog(home_);
  EXPECT_EQ(Count(log, "Owner not preserved (Operation not permitted)"), 2u) << log;
  EXPECT_NE(log.find(" : " + dst + "/a"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(dst + "/a"), "a");
  EXPECT_NE(Acls(dst).find("user:99:rw-"), std::string::npos) << Acls(dst);
  char v[64];
  ssize_t n = lgetxattr((dst + "/mine").c_str(), "user.s", v, sizeof v);
  EXPECT_EQ(n > 0 ? std::string(v, n) : "", "stream of nobody");
}

// A volume that keeps nothing (answers forced as for vfat): every entry has one record naming
// each loss with its reason, the count says how many entries lost something, the JSON result
// has the same count, and the job succeeds.
TEST_F(ExtData, ForcedVolumeWithoutExtendedData) {
  std::string src = home_ / "src", dst = home_ / "dst";
  WriteFile(src + "/f", "f");
  ASSERT_EQ(RunCommand({"setfacl", "-m", "u:99:r", src + "/f"}).status, 0);
  SetX(src + "/f", "user.s", "v");
  SetX(src + "/f", "trusted.t", "v");
  ASSERT_EQ(chown((src + "/f").c_str(), 1234, 1234), 0);
  WriteFile(src + "/plain", "p");
  std::string json = home_ / "result.json";
  RunResult r = home_.Run(
      {"--cmd=diff", "--acl", "--stream", "--filelog", "--result_json=" + json, src, "--to=" + dst},
      {.env = {"TVC_VOLUME_CAPS=acl,user_xattr,trusted_xattr,security_xattr,owner,mode,setid"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string log = LastFileLog(home_);
  EXPECT_NE(log.find("ACL not preserved (Operation not supported); "
                     "trusted.* attributes not preserved (Operation not supported); "
                     "user.* attributes not preserved (Operation not supported) : " +
                     dst + "/f"),
            std::string::npos)
      << log;
  // The owner the volume gives every file is not f's; plain is root's, as the volume shows.
  EXPECT_EQ(Count(log, "Owner not preserved (not kept by the file system)"), 1u) << log;
  EXPECT_EQ(Count(log, " : " + dst + "/plain"), 1u) << log;  // its permission bits
  EXPECT_NE(r.out.find("NotPreserved = 2"), std::string::npos) << r.out;
  EXPECT_NE(ReadFile(json).find("\"notPreserved\": 2"), std::string::npos) << ReadFile(json);
  EXPECT_EQ(ReadFile(dst + "/f"), "f");
}

// A tmpfs destination: what it keeps arrives exactly, and what it cannot keep (older kernels
// have no user.* attributes there) is named in a record; the count matches the records.
TEST_F(ExtData, TmpfsDestination) {
  ScopedMount mnt("tmpfs", "size=64m");
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  std::string src = home_ / "src", dst = mnt / "dst";
  MakeTree(src);
  RunResult r = home_.Run({"--cmd=diff", "--acl", "--stream", "--filelog", src, "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string log = LastFileLog(home_);
  const bool userLost = log.find("user.* attributes not preserved") != std::string::npos;
  Attrs want = AllAttrs(src), got = AllAttrs(dst);
  for (const auto& [key, value] : want) {
    bool user = key.find(" user.") != std::string::npos;
    if (user && userLost) continue;
    EXPECT_EQ(got[key], value) << key;
  }
  EXPECT_EQ(Acls(dst), Acls(src));
  size_t records = Count(log, " not preserved ");
  EXPECT_EQ(r.out.find("NotPreserved = 0") != std::string::npos, records == 0) << r.out << log;
}

// A vfat image: no owners, ACLs or attributes; every entry is copied, and each has its record.
TEST_F(ExtData, VfatDestination) {
  ScopedLoopMount mnt({"mkfs.vfat"}, 16);
  if (!mnt.mounted()) GTEST_SKIP() << "vfat image not available here: " << mnt.why();
  std::string src = home_ / "src", dst = mnt / "dst";
  MakeTree(src);
  RunResult r = home_.Run({"--cmd=diff", "--acl", "--stream", "--filelog", src, "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string log = LastFileLog(home_);
  EXPECT_NE(log.find("ACL not preserved"), std::string::npos) << log;
  EXPECT_NE(log.find("user.* attributes not preserved"), std::string::npos) << log;
  // src, suid, attrs, empty, shared, shared/inside: every one lost at least its owner.
  EXPECT_NE(r.out.find("NotPreserved = 6"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dst + "/shared/inside"), "inside");
}

}  // namespace
}  // namespace tvc::testing
