// Files with holes keep their holes: a sparse source arrives with the same content and about
// the blocks its data needs, whichever I/O back-end writes it and with verification too; a
// file that is dense, even when it holds nothing but zeros, stays dense.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc::testing {
namespace {

constexpr int64_t kMiB = 1 << 20;

int64_t AllocatedBytes(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_blocks) * 512;
}

// Writes `data` at `offset` of `path` (created when missing) without touching the rest.
void WriteAt(const std::string& path, const std::string& data, off_t offset) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
  close(fd);
}

class SparseCopy : public ::testing::TestWithParam<const char*> {};

TEST_P(SparseCopy, HolesStayHolesAndDataArrives) {
  TvcHome home;
  const std::string src = home / "src";
  // 64 MiB with 1 MiB of data at 8 MiB, 4 KiB at 40 MiB, an unaligned end inside a final hole.
  const std::string sparse = src + "/sparse.img";
  WriteFile(src + "/dense-zeros", std::string(4 * kMiB, '\0'));
  WriteAt(sparse, Pattern(kMiB, 1), 8 * kMiB);
  WriteAt(sparse, Pattern(4096, 2), 40 * kMiB);
  ASSERT_EQ(truncate(sparse.c_str(), 64 * kMiB + 123), 0);
  if (AllocatedBytes(sparse) > 4 * kMiB) GTEST_SKIP() << "no holes on " << home.path();
  struct Case {
    const char* what;
    std::vector<std::string> options;
  } cases[] = {
      {"plain copy", {}},
      {"with verification", {"--verify"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dst = home / "dst";
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--no_progress", src, "--to=" + dst});
    RunResult r = home.Run(args, {.io = GetParam()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectSameTree(src, dst);
    EXPECT_LE(AllocatedBytes(dst + "/sparse.img"), 2 * kMiB) << "the holes were filled";
    EXPECT_GE(AllocatedBytes(dst + "/dense-zeros"), 4 * kMiB) << "a dense file became sparse";
    RemoveTree(dst);
  }
}

INSTANTIATE_TEST_SUITE_P(IoBackends, SparseCopy, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc::testing
