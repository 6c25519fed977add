// Forced removal of single entries inside an open directory: the wait for a directory to
// empty, and the mode changes a refused removal may make.
#include "engine/remove_at.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

namespace fs = std::filesystem;
using tvc::testing::FaultEnv;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

int64_t MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               t0)
      .count();
}

class RemoveAt : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = env_.OpenDir(t_.path(), false);
    ASSERT_TRUE(d.ok());
    dir_ = std::move(d.value());
  }
  TempDir t_{"/var/tmp"};
  FaultEnv env_;
  platform::Dir dir_;
};

// A directory that other threads empty a moment later is removed by the waiting call.
TEST_F(RemoveAt, DirectoryEmptiedMeanwhileIsRemovedByTheWait) {
  for (int i = 0; i < 3; ++i) WriteFile(t_ / ("d/f" + std::to_string(i)), "x");
  DelParent parent(&dir_, true);
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      fs::remove(t_ / ("d/f" + std::to_string(i)));
    }
  });
  Status s = ForceRemoveDirectoryAt(&env_, parent, "d", FORCE_ATTR | FORCE_WAIT_EMPTY);
  other.join();
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_FALSE(fs::exists(t_ / "d"));
}

// A directory that stays full fails with "not empty": at once without the wait, after one
// quiet period with it.
TEST_F(RemoveAt, DirectoryThatStaysFullFails) {
  WriteFile(t_ / "d/f", "x");
  DelParent parent(&dir_, true);
  struct Case {
    const char* what;
    uint32_t force;
    int64_t minMs, maxMs;
  } cases[] = {
      {"no wait", FORCE_ATTR, 0, 50},
      {"wait", FORCE_ATTR | FORCE_WAIT_EMPTY, 90, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t0 = std::chrono::steady_clock::now();
    Status s = ForceRemoveDirectoryAt(&env_, parent, "d", c.force);
    int64_t ms = MsSince(t0);
    EXPECT_TRUE(IsDirNotEmpty(s)) << s.ToString();
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
    EXPECT_TRUE(fs::exists(t_ / "d/f"));
  }
}

// A refused removal makes the directory that holds the entry writable, only where it belongs
// to what is removed, and only with FORCE_ATTR; the mode goes back on request.
TEST_F(RemoveAt, RefusalChangesTheModeOnlyWhereAllowed) {
  struct Case {
    const char* what;
    bool insideTree;
    uint32_t force;
    bool removed;
  } cases[] = {
      {"inside, forced", true, FORCE_ATTR, true},
      {"inside, not forced", true, 0, false},
      {"outside the tree", false, FORCE_ATTR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(t_ / "d/f", "x");
    ASSERT_EQ(chmod((t_ / "d").c_str(), 0500), 0);
    auto d = env_.OpenDir(t_ / "d", false);
    ASSERT_TRUE(d.ok());
    DelParent parent(&d.value(), c.insideTree);
    FaultEnv env;
    env.FailRemove("f", EACCES, 1);
    Status s = ForceRemoveFileAt(&env, parent, "f", c.force);
    EXPECT_EQ(s.ok(), c.removed) << s.ToString();
    EXPECT_EQ(fs::exists(t_ / "d/f"), !c.removed);
    struct stat st;
    ASSERT_EQ(stat((t_ / "d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.removed ? 0700u : 0500u);
    parent.RestoreMode(&env);
    ASSERT_EQ(stat((t_ / "d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0500u);
    chmod((t_ / "d").c_str(), 0755);
    fs::remove_all(t_ / "d");
  }
}

// Where the file itself refuses (Windows' read-only attribute, which reads as a mode without
// write bits), a forced removal gives it the write bit and tries once more; a file that still
// stays gets its mode back.
TEST_F(RemoveAt, ReadOnlyFileIsMadeWritableOnlyForItsRemoval) {
  struct Case {
    const char* what;
    int refusals;  // removals refused by the injected fault
    bool removed;
  } cases[] = {
      {"refused until the write bit is set", 2, true},
      {"refused even then", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(t_ / "f", "x");
    ASSERT_EQ(chmod((t_ / "f").c_str(), 0444), 0);
    DelParent parent(&dir_, true);
    FaultEnv env;
    env.FailRemove("f", EACCES, c.refusals);
    Status s = ForceRemoveFileAt(&env, parent, "f", FORCE_ATTR);
    EXPECT_EQ(s.ok(), c.removed) << s.ToString();
    EXPECT_EQ(fs::exists(t_ / "f"), !c.removed);
    if (!c.removed) {
      struct stat st;
      ASSERT_EQ(stat((t_ / "f").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0444u);
      fs::remove(t_ / "f");
    }
  }
}

// A link is removed as a link, by name inside the directory; its target stays.
TEST_F(RemoveAt, LinkIsRemovedNotItsTarget) {
  WriteFile(t_ / "target/keep", "k");
  ASSERT_EQ(symlink((t_ / "target").c_str(), (t_ / "link").c_str()), 0);
  DelParent parent(&dir_, false);
  EXPECT_TRUE(ForceRemoveFileAt(&env_, parent, "link", FORCE_ATTR).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(t_ / "link")));
  EXPECT_TRUE(fs::exists(t_ / "target/keep"));
  // Removing it as a directory is refused: a link is never treated as what it points to.
  ASSERT_EQ(symlink((t_ / "target").c_str(), (t_ / "link").c_str()), 0);
  EXPECT_FALSE(ForceRemoveDirectoryAt(&env_, parent, "link", FORCE_ATTR).ok());
  EXPECT_TRUE(fs::exists(t_ / "target/keep"));
}

}  // namespace
}  // namespace tvc
