// EA blocks, alternate streams and hard links on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ext_data.h"
#include "platform/fs.h"
#include "platform/xattr.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/io_test_util.h"
#include "tests/platform/mount_util.h"

namespace tvc::platform {
namespace {

using testing::TempDir;

class Fd {
 public:
  Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  NativeHandle h() const { return static_cast<NativeHandle>(fd_); }

 private:
  int fd_;
};

// getfattr's hex dump of the attributes of `path` matching the pattern, links not followed.
std::string Attrs(const std::string& path, const std::string& pattern) {
  auto r = testing::RunCommand(
      {"getfattr", "-h", "-d", "-e", "hex", "-m", pattern, "--absolute-names", path});
  if (r.status != 0) return "getfattr failed: " + r.out;
  return r.out.substr(r.out.find('\n') + 1);  // without "# file: <path>"
}

bool Set(const std::string& path, const char* name, std::string_view value) {
  return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

std::vector<std::string> Names(const XattrList& list) {
  std::vector<std::string> n;
  for (const auto& e : list) n.push_back(e.name);
  std::sort(n.begin(), n.end());
  return n;
}

class ExtXattrsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(src_, "source");
    testing::WriteFile(dst_, "destination");
    if (!Set(src_, "user.probe", "1")) GTEST_SKIP() << dir_.path() << " keeps no user attributes";
    ::lremovexattr(src_.c_str(), "user.probe");
  }
  TempDir dir_{testing::DiskTempParent()};
  std::string src_ = dir_ / "src", dst_ = dir_ / "dst";
};

// The EA block holds every readable attribute outside "user." with its exact bytes (binary,
// empty), and neither streams, the verification record nor the ACL attributes.
TEST_F(ExtXattrsTest, EaBlockHoldsTheEaSet) {
  if (::geteuid() != 0) GTEST_SKIP() << "trusted. and security. attributes need root";
  std::string bin("\0\x01\xfe\xff", 4);
  ASSERT_TRUE(Set(src_, "trusted.bin", bin));
  ASSERT_TRUE(Set(src_, "trusted.empty", ""));
  ASSERT_TRUE(Set(src_, "security.tvc_test", "sec"));
  ASSERT_TRUE(Set(src_, "user.stream", "s"));
  ASSERT_TRUE(Set(src_, "user.tv_verify", "{}"));
  ASSERT_EQ(testing::RunCommand({"setfacl", "-m", "u:65534:r", src_}).status, 0);
  Fd s(src_, O_RDONLY);
  std::string block;
  std::vector<XattrProblem> unreadable;
  ASSERT_TRUE(CaptureEaBlock(s.h(), &block, &unreadable).ok());
  EXPECT_TRUE(unreadable.empty());
  XattrList list;
  ASSERT_TRUE(DecodeEaBlock(block, &list));
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"security.tvc_test", "trusted.bin", "trusted.empty"}));
  EXPECT_EQ(list.size(), 3u);
  for (const auto& e : list) {
    std::string want = e.name == "trusted.bin" ? bin : e.name == "trusted.empty" ? "" : "sec";
    EXPECT_EQ(e.value, want) << e.name;
  }
}

// Applying mirrors the source's trusted. and security. attributes: set with exact values,
// stale ones removed; streams and other name spaces of the destination stay.
TEST_F(ExtXattrsTest, ApplyMirrorsTheEaSet) {
  if (::geteuid() != 0) GTEST_SKIP() << "trusted. and security. attributes need root";
  ASSERT_TRUE(Set(src_, "trusted.bin", std::string("\0z", 2)));
  ASSERT_TRUE(Set(src_, "security.tvc_test", ""));
  ASSERT_TRUE(Set(dst_, "trusted.stale", "old"));
  ASSERT_TRUE(Set(dst_, "trusted.bin", "old"));
  ASSERT_TRUE(Set(dst_, "user.keep", "mine"));
  std::string block;
  {
    Fd s(src_, O_RDONLY);
    ASSERT_TRUE(CaptureEaBlock(s.h(), &block, nullptr).ok());
  }
  Fd d(dst_, O_WRONLY);
  XattrApplyResult r;
  ASSERT_TRUE(ApplyEaBlock(d.h(), block, 0, &r).ok());
  EXPECT_EQ(r.applied, 2);
  EXPECT_EQ(r.removed, 1);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(Attrs(dst_, "^(trusted|security)\\."), Attrs(src_, "^(trusted|security)\\."));
  std::string keep;
  ASSERT_TRUE(GetXattr(dst_, "user.keep", &keep).ok());
  EXPECT_EQ(keep, "mine");
}

// Skipped name spaces are neither set nor cleaned.
TEST_F(ExtXattrsTest, SkippedNamespacesStayAsTheyAre) {
  if (::geteuid() != 0) GTEST_SKIP() << "trusted. attributes need root";
  ASSERT_TRUE(Set(src_, "trusted.new", "1"));
  ASSERT_TRUE(Set(dst_, "trusted.stale", "2"));
  std::string block;
  {
    Fd s(src_, O_RDONLY);
    ASSERT_TRUE(CaptureEaBlock(s.h(), &block, nullptr).ok());
  }
  Fd d(dst_, O_WRONLY);
  XattrApplyResult r;
  ASSERT_TRUE(ApplyEaBlock(d.h(), block, EA_NS_TRUSTED, &r).ok());
  EXPECT_EQ(r.applied + r.removed, 0);
  std::string v;
  EXPECT_TRUE(IsXattrAbsent(GetXattr(dst_, "trusted.new", &v)));
  EXPECT_TRUE(GetXattr(dst_, "trusted.stale", &v).ok());
}

// An ordinary user cannot read trusted. attributes (the kernel hides them) and cannot set
// them: each refused attribute is a problem of its own, "not permitted", not an error.
TEST_F(ExtXattrsTest, OrdinaryUserIsRefusedTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to prepare and to become nobody";
  XattrList list = {{"trusted.a", "1"}, {"security.tvc_test", "2"}};
  std::string block;
  ASSERT_TRUE(EncodeEaBlock(list, &block));
  ASSERT_EQ(::chown(dst_.c_str(), testing::kNobodyUid, testing::kNobodyGid), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  std::string out = testing::RunAsNobody([&] {
    Fd d(dst_, O_WRONLY);
    XattrApplyResult r;
    if (!ApplyEaBlock(d.h(), block, 0, &r).ok()) return std::string("apply failed");
    std::string o;
    for (const auto& p : r.problems)
      o += p.name + "=" + std::to_string(static_cast<int>(p.result.outcome)) + " ";
    return o;
  });
  std::string np = std::to_string(static_cast<int>(ExtOutcome::kNotPermitted));
  EXPECT_EQ(out, "trusted.a=" + np + " security.tvc_test=" + np + " ");
}

// Streams: listed with their sizes (never the verification record), read into a buffer,
// written, and the destination's other streams removed while its verification record stays.
TEST_F(ExtXattrsTest, StreamsRoundTrip) {
  std::string bin("a\0b\xff", 4);
  ASSERT_TRUE(Set(src_, "user.bin", bin));
  ASSERT_TRUE(Set(src_, "user.empty", ""));
  ASSERT_TRUE(Set(src_, "user.tv_verify", "{record}"));
  ASSERT_TRUE(Set(dst_, "user.stale", "x"));
  ASSERT_TRUE(Set(dst_, "user.tv_verify", "{dst record}"));
  Fd s(src_, O_RDONLY), d(dst_, O_WRONLY);
  std::vector<StreamInfo> streams;
  ASSERT_TRUE(ListStreams(s.h(), &streams).ok());
  std::sort(streams.begin(), streams.end(),
            [](const StreamInfo& a, const StreamInfo& b) { return a.name < b.name; });
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].name, "bin");
  EXPECT_EQ(streams[0].size, 4u);
  EXPECT_EQ(streams[1].name, "empty");
  EXPECT_EQ(streams[1].size, 0u);
  std::vector<std::string> written;
  for (const StreamInfo& st : streams) {
    char buf[64];
    auto n = ReadStream(s.h(), st.name, buf, sizeof buf);
    ASSERT_TRUE(n.ok()) << n.status().ToString();
    ASSERT_TRUE(WriteStream(d.h(), st.name, std::string_view(buf, *n)).ok());
    written.push_back(st.name);
  }
  ASSERT_TRUE(RemoveStreamsExcept(d.h(), written).ok());
  EXPECT_EQ(Attrs(dst_, "^user\\.(bin|empty|stale)$"), Attrs(src_, "^user\\.(bin|empty|stale)$"));
  std::string record;
  ASSERT_TRUE(GetXattr(dst_, "user.tv_verify", &record).ok());
  EXPECT_EQ(record, "{dst record}");
}

// The verification record cannot be read or written as a stream, nor can names that are no
// stream names.
TEST_F(ExtXattrsTest, StreamNamesAreChecked) {
  Fd d(dst_, O_WRONLY);
  char buf[8];
  for (std::string_view bad :
       {std::string_view("tv_verify"), std::string_view(""), std::string_view("a\0b", 3)}) {
    EXPECT_EQ(WriteStream(d.h(), bad, "x").code(), EINVAL) << bad;
    EXPECT_EQ(ReadStream(d.h(), bad, buf, sizeof buf).status().code(), EINVAL) << bad;
  }
  std::string v;
  EXPECT_TRUE(IsXattrAbsent(GetXattr(dst_, "user.tv_verify", &v)));
}

// The largest value Linux allows (64 KiB) is kept whole by tmpfs; one byte more is refused by
// the kernel, and a disk file system whose attribute block is smaller refuses it too: both
// are "too large", a fidelity outcome, not an error.
TEST(ExtXattrsLimits, LargestValue) {
  testing::ScopedMount mnt("tmpfs", "size=4m");
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  std::string f = mnt / "f";
  testing::WriteFile(f, "x");
  Fd fd(f, O_WRONLY);
  std::string largest = testing::Pattern(kMaxXattrValueBytes, 7);
  Status w = WriteStream(fd.h(), "big", largest);
  if (IsXattrUnsupported(w)) GTEST_SKIP() << "this kernel's tmpfs keeps no user attributes";
  ASSERT_TRUE(w.ok()) << w.ToString();
  std::vector<StreamInfo> streams;
  ASSERT_TRUE(ListStreams(fd.h(), &streams).ok());
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].size, kMaxXattrValueBytes);
  std::string back(kMaxXattrValueBytes, '\0');
  auto n = ReadStream(fd.h(), "big", back.data(), back.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(back, largest);
  EXPECT_EQ(ReadStream(fd.h(), "big", back.data(), back.size() - 1).status().code(), ERANGE);
  Status over = WriteStream(fd.h(), "over", largest + "x");
  EXPECT_EQ(ClassifyExtError(over.code()), ExtOutcome::kTooLarge) << over.ToString();

  TempDir disk(testing::DiskTempParent());
  std::string g = disk / "g";
  testing::WriteFile(g, "x");
  Fd gd(g, O_WRONLY);
  Status onDisk = WriteStream(gd.h(), "big", largest);
  if (onDisk.ok()) GTEST_SKIP() << "this disk file system keeps 64 KiB values";
  EXPECT_EQ(ClassifyExtError(onDisk.code()), ExtOutcome::kTooLarge) << onDisk.ToString();
  EXPECT_TRUE(IsFidelityOutcome(ClassifyExtError(onDisk.code())));
}

// A file system without attributes (ramfs): capture finds nothing, every attribute set is
// "unsupported", and stale-removal has nothing to do.
TEST(ExtXattrsUnsupported, RamfsKeepsNone) {
  testing::ScopedMount mnt("ramfs", nullptr);
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  std::string f = mnt / "f";
  testing::WriteFile(f, "x");
  Fd fd(f, O_WRONLY);
  std::string block;
  ASSERT_TRUE(CaptureEaBlock(fd.h(), &block, nullptr).ok());
  XattrList list;
  ASSERT_TRUE(DecodeEaBlock(block, &list));
  EXPECT_TRUE(list.empty());
  std::vector<StreamInfo> streams;
  ASSERT_TRUE(ListStreams(fd.h(), &streams).ok());
  EXPECT_TRUE(streams.empty());
  ASSERT_TRUE(EncodeEaBlock({{"trusted.a", "1"}}, &block));
  XattrApplyResult r;
  ASSERT_TRUE(ApplyEaBlock(fd.h(), block, 0, &r).ok());
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].result.outcome, ExtOutcome::kUnsupported);
  EXPECT_EQ(ClassifyExtError(WriteStream(fd.h(), "s", "v").code()), ExtOutcome::kUnsupported);
  EXPECT_TRUE(RemoveStreamsExcept(fd.h(), {}).ok());
}

// Symbolic links carry trusted. attributes of their own (as root): captured and applied on
// the link, never on its target; user. attributes are refused on links by Linux.
TEST_F(ExtXattrsTest, LinkAttributesAreTheLinksOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "trusted. attributes need root";
  std::string a = dir_ / "a", b = dir_ / "b";
  ASSERT_EQ(::symlink("src", a.c_str()), 0);
  ASSERT_EQ(::symlink("dst", b.c_str()), 0);
  ASSERT_TRUE(Set(a, "trusted.link", "L"));
  std::string block;
  ASSERT_TRUE(CaptureLinkEaBlock(a, &block, nullptr).ok());
  XattrApplyResult r;
  ASSERT_TRUE(ApplyLinkEaBlock(b, block, 0, &r).ok());
  EXPECT_EQ(r.applied, 1);
  std::string v;
  ASSERT_TRUE(GetXattr(b, "trusted.link", &v).ok());
  EXPECT_EQ(v, "L");
  EXPECT_TRUE(IsXattrAbsent(GetXattr(dst_, "trusted.link", &v)));
  EXPECT_EQ(ClassifyExtError(SetXattr(b, "user.x", "1").code()), ExtOutcome::kNotPermitted);
}

// A hard link is a further name of the same file, in another directory too; an existing name
// is refused; a symbolic link at the existing name is linked itself, not its target.
TEST(HardLink, MakeHardLink) {
  TempDir dir(testing::DiskTempParent());
  std::string first = dir / "a/first", second = dir / "b/second";
  testing::WriteFile(first, "data");
  ASSERT_EQ(::mkdir((dir / "b").c_str(), 0700), 0);
  ASSERT_TRUE(MakeHardLink(first, second).ok());
  struct stat s1 {
  }, s2{};
  ASSERT_EQ(::stat(first.c_str(), &s1), 0);
  ASSERT_EQ(::stat(second.c_str(), &s2), 0);
  EXPECT_EQ(s1.st_ino, s2.st_ino);
  EXPECT_EQ(s1.st_nlink, 2u);
  EXPECT_EQ(MakeHardLink(first, second).code(), EEXIST);
  EXPECT_EQ(MakeHardLink(dir / "missing", dir / "x").code(), ENOENT);
  std::string link = dir / "link", linked = dir / "linked";
  ASSERT_EQ(::symlink("a/first", link.c_str()), 0);
  ASSERT_TRUE(MakeHardLink(link, linked).ok());
  struct stat l {};
  ASSERT_EQ(::lstat(linked.c_str(), &l), 0);
  EXPECT_TRUE(S_ISLNK(l.st_mode));
}

}  // namespace
}  // namespace tvc::platform
