// Extent cloning on real copy-on-write file systems (btrfs, xfs formatted with reflink) in
// loop images: a copy within one volume shares the source's blocks and still arrives whole,
// with its times and modes; verification and --reflink=FALSE give copies blocks of their own.
// Needs root and the mkfs tools (installed by the set-up script); skipped with the reason
// otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"
#include "tests/platform/mount_util.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kMiB = 1 << 20;

// Bytes of `path`'s data extents that the file system marks as shared with another file;
// -1 when the extents cannot be listed.
int64_t SharedBytes(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  constexpr unsigned kExtents = 256;
  std::vector<char> buf(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
  auto* fm = reinterpret_cast<fiemap*>(buf.data());
  std::memset(fm, 0, buf.size());
  fm->fm_length = FIEMAP_MAX_OFFSET;
  fm->fm_flags = FIEMAP_FLAG_SYNC;
  fm->fm_extent_count = kExtents;
  int rc = ioctl(fd, FS_IOC_FIEMAP, fm);
  close(fd);
  if (rc != 0) return -1;
  int64_t shared = 0;
  for (unsigned i = 0; i < fm->fm_mapped_extents; ++i)
    if (fm->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED)
      shared += static_cast<int64_t>(fm->fm_extents[i].fe_length);
  return shared;
}

struct Volume {
  const char* name;
  std::vector<std::string> mkfs;
  int sizeMiB;
};

class CloneE2E : public ::testing::TestWithParam<Volume> {};

TEST_P(CloneE2E, CopyWithinTheVolumeSharesBlocks) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a loop image needs root";
  ScopedLoopMount vol(GetParam().mkfs, GetParam().sizeMiB);
  if (!vol.mounted()) GTEST_SKIP() << vol.why();
  const std::string src = vol / "src";
  WriteFile(src + "/big", Pattern(16 * kMiB + 4097, 1));
  WriteFile(src + "/mid", Pattern(300000, 2));
  WriteFile(src + "/empty", "");
  WriteFile(src + "/sub/deep", Pattern(5 * kMiB, 3));
  fs::create_symlink("big", src + "/link");
  fs::permissions(src + "/mid", fs::perms(0640));
  TvcHome home;
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool shares;
  } cases[] = {
      {"plain copy", {}, true},
      {"with verification", {"--verify"}, false},
      {"blocks of its own", {"--reflink=FALSE"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dst = vol / "dst";
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--no_progress", "--cmd=force_copy", src, "--to=" + dst});
    RunResult r = home.Run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectSameTree(src, dst);
    for (const char* f : {"/big", "/sub/deep"}) {
      int64_t shared = SharedBytes(dst + f);
      ASSERT_GE(shared, 0) << "no extent list for " << f;
      if (c.shares)
        EXPECT_GE(shared, static_cast<int64_t>(fs::file_size(dst + f)) - 4096) << f;
      else
        EXPECT_EQ(shared, 0) << f;
    }
    RemoveTree(dst);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, CloneE2E,
    ::testing::Values(Volume{"btrfs", {"mkfs.btrfs", "-q", "-f"}, 256},
                      Volume{"xfs", {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, 320}),
    [](const ::testing::TestParamInfo<Volume>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tvc::testing
