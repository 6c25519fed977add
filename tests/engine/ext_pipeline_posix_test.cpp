// The pieces of extended-data copying put together the way the writer will use them: capture
// on the source, decide against the destination volume's probed capabilities, apply what the
// plan says, collect the losses into one record. Real files; destinations on a disk, ramfs,
// ext4 with second-granularity times, and a vfat-like volume forced through TVC_VOLUME_CAPS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fidelity.h"
#include "platform/ext_data.h"
#include "platform/file.h"
#include "platform/time.h"
#include "platform/volume_caps.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/io_test_util.h"
#include "tests/platform/mount_util.h"

namespace tvc {
namespace {

using platform::NativeHandle;

NativeHandle H(int fd) {
  return static_cast<NativeHandle>(fd);
}

struct Options {
  bool acl = true;
  bool stream = true;
};

// What the reader captured of one file.
struct Captured {
  std::string security, ea;
  std::vector<platform::StreamInfo> streams;
  EntryExtData entry;
};

// Reader side: the blocks and streams of the open source `s`; "" or an error text.
std::string Capture(int s, const platform::FileMeta& meta, Options opt, Captured* c) {
  c->entry.mode = meta.mode;
  c->entry.lastWriteTime = meta.lastWriteTime;
  c->entry.copyAcl = opt.acl;
  if (opt.acl && (!platform::CaptureSecurityBlock(H(s), &c->security).ok() ||
                  !platform::CaptureEaBlock(H(s), &c->ea, nullptr).ok()))
    return "error: capture";
  if (opt.stream && !platform::ListStreams(H(s), &c->streams).ok()) return "error: streams";
  c->entry.hasStreams = !c->streams.empty();
  if (!platform::SummariseSecurityBlock(c->security, &c->entry.blocks) ||
      !platform::SummariseEaBlock(c->ea, &c->entry.blocks))
    return "error: summary";
  return "";
}

// Writer side, in the writer's order: streams, security block, EA block. Parts the plan
// skips are not tried; "" or an error text.
std::string Apply(int s, int d, const Captured& c, const ExtPlan& plan, Options opt,
                  std::vector<FidelityLoss>* losses) {
  std::vector<std::string> written;
  for (const platform::StreamInfo& st : c.streams) {
    if (!plan.streams) break;
    std::string value(st.size, '\0');
    auto n = platform::ReadStream(H(s), st.name, value.data(), value.size());
    Status w = n.ok() ? platform::WriteStream(H(d), st.name, value) : n.status();
    if (w.ok())
      written.push_back(st.name);
    else if (AddXattrLoss("user." + st.name, w.code(), losses) != 0)
      return "error: stream";
  }
  if (opt.stream && plan.streams && !platform::RemoveStreamsExcept(H(d), written).ok())
    return "error: stale streams";
  if (!opt.acl) {
    if (plan.security.mode) (void)::fchmod(d, c.entry.mode);
    return "";
  }
  platform::SecurityApplyResult sr;
  platform::XattrApplyResult xr;
  if (!platform::ApplySecurityBlock(H(d), c.security, plan.security, &sr).ok() ||
      AddSecurityLosses(sr, losses) != 0)
    return "error: security";
  if (!platform::ApplyEaBlock(H(d), c.ea, plan.skipEaNamespaces, &xr).ok() ||
      AddXattrLosses(xr, losses) != 0)
    return "error: ea";
  return "";
}

// Copies the content and extended data of file `src` to the new file `dst`; returns the
// entry's fidelity record ("" when nothing was lost) or a text starting with "error".
std::string CopyFile(const std::string& src, const std::string& dst, Options opt) {
  auto meta = platform::GetMeta(src, false);
  auto caps = platform::QueryVolumeCaps(dst.substr(0, dst.rfind('/')), platform::CAPPROBE_ALL);
  if (!meta.ok() || !caps.ok()) return "error: meta or caps";
  int s = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  int d = ::open(dst.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  Captured c;
  std::string result = Capture(s, *meta, opt, &c);
  // Decided once per entry against the volume's answers, before anything is written.
  ExtPlan plan;
  std::vector<FidelityLoss> losses;
  DecideFidelity(c.entry, *caps, &plan, &losses);
  std::string content = testing::ReadFile(src);
  if (::write(d, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
    result = "error: write";
  if (result.empty()) result = Apply(s, d, c, plan, opt, &losses);
  timespec ts[2] = {{0, UTIME_OMIT}, {}};
  int64_t sec = 0, nsec = 0;
  platform::UnixFromFileTime(meta->lastWriteTime, &sec, &nsec);
  ts[1] = {static_cast<time_t>(sec), static_cast<long>(nsec)};
  (void)::futimens(d, ts);
  ::close(s);
  ::close(d);
  return result.empty() ? FormatLosses(losses) : result;
}

std::string Facl(const std::string& path) {
  auto r = testing::RunCommand({"getfacl", "-n", "-p", path});
  return r.out.substr(r.out.find('\n') + 1);
}
std::string Attrs(const std::string& path) {
  auto r = testing::RunCommand({"getfattr", "-d", "-e", "hex", "-m", "^(user|trusted|security)\\.",
                                "--absolute-names", path});
  return r.out.substr(r.out.find('\n') + 1);
}

class ExtPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (owners, trusted. attributes, mounts)";
    if (!testing::HaveTool("getfacl") || !testing::HaveTool("getfattr"))
      GTEST_SKIP() << "getfacl/getfattr are not installed (packages acl, attr)";
    testing::WriteFile(src_, "content");
    ASSERT_EQ(testing::RunCommand({"setfacl", "-m", "u:65534:r", src_}).status, 0);
    ASSERT_EQ(::lsetxattr(src_.c_str(), "trusted.t", "\0t", 2, 0), 0);
    ASSERT_EQ(::lsetxattr(src_.c_str(), "user.s", "stream", 6, 0), 0);
    ASSERT_EQ(::chown(src_.c_str(), 1234, 1234), 0);
    ASSERT_EQ(::chmod(src_.c_str(), 04750), 0);
    timespec ts[2] = {{0, UTIME_OMIT}, {1700000001, 123456700}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src_.c_str(), ts, 0), 0);
  }
  testing::TempDir dir_{testing::DiskTempParent()};
  std::string src_ = dir_ / "src";
};

// A disk volume keeps everything: no record, and the copy reads the same as its source.
TEST_F(ExtPipelineTest, DiskKeepsEverything) {
  std::string dst = dir_ / "dst";
  EXPECT_EQ(CopyFile(src_, dst, {}), "");
  EXPECT_EQ(Facl(dst), Facl(src_));
  EXPECT_EQ(Attrs(dst), Attrs(src_));
  struct stat s {
  }, d{};
  ASSERT_EQ(::stat(src_.c_str(), &s), 0);
  ASSERT_EQ(::stat(dst.c_str(), &d), 0);
  EXPECT_EQ(d.st_mtim.tv_nsec, s.st_mtim.tv_nsec);
}

// ramfs keeps no ACLs and no attributes: one record names all three; owner, mode and set-id
// bits still arrive.
TEST_F(ExtPipelineTest, RamfsLosesAclsAndAttributes) {
  testing::ScopedMount mnt("ramfs", nullptr);
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  std::string dst = mnt / "dst";
  EXPECT_EQ(CopyFile(src_, dst, {}),
            "ACL not preserved (Operation not supported); trusted.* attributes not preserved "
            "(Operation not supported); user.* attributes not preserved (Operation not "
            "supported)");
  struct stat d {};
  ASSERT_EQ(::stat(dst.c_str(), &d), 0);
  EXPECT_EQ(d.st_uid, 1234u);
  EXPECT_EQ(d.st_mode & 07777, 04750u);
}

// ext4 with 128-byte inodes keeps whole seconds: the time's fraction is reported lost, all
// else arrives.
TEST_F(ExtPipelineTest, SecondGranularityVolume) {
  testing::ScopedLoopMount mnt({"mkfs.ext4", "-q", "-F", "-I", "128"}, 16);
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  std::string dst = mnt / "dst";
  EXPECT_EQ(CopyFile(src_, dst, {}),
            "Time stamp precision not preserved (the file system keeps 1 s)");
  EXPECT_EQ(Facl(dst), Facl(src_));
  EXPECT_EQ(Attrs(dst), Attrs(src_));
}

// A vfat-like volume, forced where vfat cannot be mounted: every loss in one record.
TEST_F(ExtPipelineTest, ForcedVfatLikeVolume) {
  ::setenv("TVC_VOLUME_CAPS",
           "owner,mode,hardlink,symlink,acl,user_xattr,trusted_xattr,security_xattr,time=2s", 1);
  testing::TempDir out(testing::DiskTempParent());
  std::string record = CopyFile(src_, out / "dst", {});
  ::unsetenv("TVC_VOLUME_CAPS");
  EXPECT_EQ(record,
            "Time stamp precision not preserved (the file system keeps 2 s); Permissions not "
            "preserved (not kept by the file system); Set-id and sticky bits not preserved (not "
            "kept by the file system); Owner not preserved (not kept by the file system); Group "
            "not preserved (not kept by the file system); ACL not preserved (Operation not "
            "supported); trusted.* attributes not preserved (Operation not supported); user.* "
            "attributes not preserved (Operation not supported)");
}

// Without the options nothing but mode and times is at stake: on ramfs nothing is lost.
TEST_F(ExtPipelineTest, WithoutOptionsNothingIsAtStake) {
  testing::ScopedMount mnt("ramfs", nullptr);
  if (!mnt.mounted()) GTEST_SKIP() << mnt.why();
  EXPECT_EQ(CopyFile(src_, mnt / "dst", {.acl = false, .stream = false}), "");
}

}  // namespace
}  // namespace tvc
