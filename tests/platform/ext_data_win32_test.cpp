// Extended data on Windows: security blocks carry the entry's own security descriptor, streams
// are the file's named data streams, and a volume's answers come from its flags.
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ext_data.h"
#include "platform/file.h"
#include "platform/volume.h"
#include "platform/volume_caps.h"
#include "platform/win32/win_util.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

File OpenForWrite(const std::string& path) {
  OpenWriteOptions opt;
  opt.truncate = false;
  opt.mustExist = true;
  auto f = File::OpenWrite(path, opt);
  EXPECT_TRUE(f.ok()) << path << ": " << f.status().ToString();
  return f.ok() ? std::move(f.value()) : File();
}

// The owner SID of a captured block, as text.
std::string OwnerOf(std::string_view block) {
  ExtStreamHeader header;
  std::string_view name, payload;
  if (!SplitExtBlock(block, &header, &name, &payload)) return "";
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  auto sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(const_cast<char*>(payload.data()));
  if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr) return "";
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(owner, &text)) return "";
  std::string out = win32::Narrow(text);
  ::LocalFree(text);
  return out;
}

// A security block is the stream header around a valid self-relative descriptor; it summarises
// as security data, and applying it to another file gives that file the same owner.
TEST(ExtDataWin32, SecurityBlockRoundTrip) {
  TempDir t;
  WriteFile(t / "a", "a");
  WriteFile(t / "b", "b");
  File a = OpenForWrite(t / "a");
  std::string block;
  ASSERT_TRUE(CaptureSecurityBlock(a.native(), &block).ok());
  ExtStreamHeader header;
  std::string_view name, payload;
  ASSERT_TRUE(SplitExtBlock(block, &header, &name, &payload));
  EXPECT_EQ(header.streamId, EXTBLOCK_SECURITY);
  EXPECT_EQ(header.attributes, EXTBLOCK_ATTR_SECURITY);
  EXPECT_FALSE(OwnerOf(block).empty());
  ExtBlockSummary summary;
  ASSERT_TRUE(SummariseSecurityBlock(block, &summary));
  EXPECT_TRUE(summary.security);

  File b = OpenForWrite(t / "b");
  SecurityApplyResult r;
  ASSERT_TRUE(ApplySecurityBlock(b.native(), block, SecurityApplyPlan(), &r).ok());
  // The same owner as the file already has: set and read back.
  EXPECT_EQ(r.owner.outcome, ExtOutcome::kApplied) << r.owner.code;
  EXPECT_EQ(r.mode.outcome, ExtOutcome::kNone);
  EXPECT_EQ(r.setId.outcome, ExtOutcome::kNone);
  std::string after;
  ASSERT_TRUE(CaptureSecurityBlock(b.native(), &after).ok());
  EXPECT_EQ(OwnerOf(after), OwnerOf(block));
}

// A block that is not a security block is refused before anything is touched.
TEST(ExtDataWin32, MalformedSecurityBlockIsRefused) {
  TempDir t;
  WriteFile(t / "a", "a");
  File a = OpenForWrite(t / "a");
  std::string notSd;
  ExtStreamHeader header;
  header.streamId = EXTBLOCK_SECURITY;
  header.attributes = EXTBLOCK_ATTR_SECURITY;
  header.size = 8;
  AppendExtHeader(header, &notSd);
  notSd.append("12345678");
  SecurityApplyResult r;
  EXPECT_FALSE(ApplySecurityBlock(a.native(), notSd, SecurityApplyPlan(), &r).ok());
  EXPECT_EQ(r.owner.outcome, ExtOutcome::kNone);
  ExtBlockSummary summary;
  EXPECT_FALSE(SummariseSecurityBlock(notSd, &summary));
  EXPECT_FALSE(summary.security);
}

// Streams: listed with their sizes, read, written to another file, and stale ones removed;
// the verification record is never listed. Only where the volume has named streams.
TEST(ExtDataWin32, StreamsCopyBetweenFiles) {
  TempDir t;
  auto v = QueryVolume(t.path());
  ASSERT_TRUE(v.ok());
  if (!(v->fsFlags & FS_STREAM))
    GTEST_SKIP() << "the volume of " << t.path()
                 << " reports no named streams (FILE_NAMED_STREAMS; Wine has none), so "
                    "FindFirstStreamW and file:stream names cannot be tried";
  WriteFile(t / "a", "a");
  WriteFile(t / "b", "b");
  File a = OpenForWrite(t / "a");
  File b = OpenForWrite(t / "b");
  ASSERT_TRUE(WriteStream(a.native(), "one", std::string("x\0y", 3)).ok());
  ASSERT_TRUE(WriteStream(b.native(), "stale", "old").ok());
  EXPECT_FALSE(WriteStream(a.native(), "tv_verify", "record").ok());
  std::vector<StreamInfo> streams;
  ASSERT_TRUE(ListStreams(a.native(), &streams).ok());
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].name, "one");
  EXPECT_EQ(streams[0].size, 3u);
  char buf[16];
  auto n = ReadStream(a.native(), "one", buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  ASSERT_TRUE(WriteStream(b.native(), "one", std::string_view(buf, n.value())).ok());
  ASSERT_TRUE(RemoveStreamsExcept(b.native(), {"one"}).ok());
  ASSERT_TRUE(ListStreams(b.native(), &streams).ok());
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].name, "one");
  EXPECT_EQ(streams[0].size, 3u);
}

// A volume's answers follow its flags; the name spaces Windows does not have are refused, and
// the override of the tests forces a loss.
TEST(ExtDataWin32, VolumeCapsFollowTheVolumeFlags) {
  TempDir t;
  auto v = QueryVolume(t.path());
  ASSERT_TRUE(v.ok());
  auto caps = QueryVolumeCaps(t / "not-yet", CAPPROBE_ALL);
  ASSERT_TRUE(caps.ok()) << caps.status().ToString();
  EXPECT_EQ(caps->acl.Lost(), !(v->fsFlags & FS_ACL));
  EXPECT_EQ(caps->userXattr.Lost(), !(v->fsFlags & FS_STREAM));
  EXPECT_EQ(caps->hardLink.Lost(), !(v->fsFlags & FS_HARDLINK));
  EXPECT_TRUE(caps->trustedXattr.Lost());
  EXPECT_TRUE(caps->securityXattr.Lost());
  EXPECT_FALSE(caps->mode.probed);
  EXPECT_EQ(caps->AdjustFsFlags(0) & FS_ACL, v->fsFlags & FS_ACL);

  _putenv_s("TVC_VOLUME_CAPS", "acl,time=2s");
  auto forced = QueryVolumeCaps(t.path(), CAPPROBE_ALL);
  _putenv_s("TVC_VOLUME_CAPS", "");
  ASSERT_TRUE(forced.ok());
  EXPECT_TRUE(forced->acl.Lost());
  EXPECT_EQ(forced->timeGranularity, 20000000);
}

}  // namespace
}  // namespace tvc::platform
