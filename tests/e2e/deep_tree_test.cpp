// A tree whose paths are far longer than the system's limit for one path (PATH_MAX, 4096
// bytes): the copy reaches every entry by its name inside its open directory, so it copies the
// whole tree, and a second run finds everything equal and rewrites nothing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::testing {
namespace {

constexpr int kLevels = 45;
const std::string kLevelName(200, 'd');  // 45 levels of 201 bytes: paths beyond 9,000 bytes

// Every entry below the open directory `fd`, by relative path: a file's content, or "<dir>".
// Walked with descriptors, since the whole paths are too long for the system calls.
void Snapshot(int fd, const std::string& prefix, std::map<std::string, std::string>* out) {
  DIR* d = fdopendir(dup(fd));
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    ASSERT_EQ(fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
    int child = openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(child, 0) << prefix + name;
    if (S_ISDIR(st.st_mode)) {
      (*out)[prefix + name] = "<dir>";
      Snapshot(child, prefix + name + "/", out);
    } else {
      std::string data(static_cast<size_t>(st.st_size), '\0');
      ASSERT_EQ(pread(child, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
      (*out)[prefix + name] = data;
    }
    close(child);
  }
  closedir(d);
}

std::map<std::string, std::string> SnapshotOf(const std::string& root) {
  std::map<std::string, std::string> m;
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << root;
  if (fd >= 0) {
    Snapshot(fd, "", &m);
    close(fd);
  }
  return m;
}

// Builds the deep source tree: a file every ten levels and one at the bottom.
void MakeDeepTree(const std::string& root) {
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(mkdirat(fd, kLevelName.c_str(), 0755), 0);
    int next = openat(fd, kLevelName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    if (level % 10 == 0 || level == kLevels - 1) {
      std::string name = "file" + std::to_string(level);
      int f = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(f, 0);
      std::string data(static_cast<size_t>(level) * 1000 + 7, static_cast<char>('a' + level % 26));
      ASSERT_EQ(write(f, data.data(), data.size()), static_cast<ssize_t>(data.size()));
      close(f);
    }
  }
  close(fd);
}

// Copied completely, and a second run with "diff" rewrites nothing. The run starts with few
// open files allowed (a soft limit of 64 under a higher hard one) when prlimit is there: the
// walk keeps directories open on every level, and the program raises its own limit.
TEST(DeepTree, LongerThanPathMaxIsCopiedAndFoundEqualAgain) {
  TvcHome home;
  std::string src = home / "src", dst = home / "dst";
  MakeDeepTree(src);
  RunOptions opt;
  struct rlimit rl;
  if (access("/usr/bin/prlimit", X_OK) == 0 && getrlimit(RLIMIT_NOFILE, &rl) == 0 &&
      rl.rlim_max != RLIM_INFINITY && rl.rlim_max > 256) {
    opt.wrapper = {"/usr/bin/prlimit", "--nofile=64:" + std::to_string(rl.rlim_max), "--"};
  }
  RunResult first = home.RunWithin(120, {"--cmd=diff", src, "--to=" + dst}, opt);
  ASSERT_FALSE(first.hung);
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  auto want = SnapshotOf(src);
  EXPECT_EQ(want.size(), static_cast<size_t>(kLevels + 6));
  EXPECT_TRUE(SnapshotOf(dst) == want) << "the copy differs from the source";

  RunResult second = home.RunWithin(120, {"--cmd=diff", src, "--to=" + dst}, opt);
  ASSERT_FALSE(second.hung);
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("TotalFiles = 0 (0)"), std::string::npos) << second.out;
  EXPECT_TRUE(SnapshotOf(dst) == want);
}

}  // namespace
}  // namespace tvc::testing
