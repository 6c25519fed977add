// Forced removal of destination entries: a refused removal makes the directory writable for one
// more try and gives it back its mode afterwards, whether the try succeeded or not; without
// the force bit nothing is changed. (Refusals are injected: the tests may run as root, whom a
// directory's mode does not stop.)
#include "engine/force_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/error.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

using tvc::testing::FaultEnv;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

uint32_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ForceDeleteFile, WidenedDirectoryGetsItsModeBack) {
  struct Case {
    const char* what;
    uint32_t force;
    int refusals;  // EACCES answers before the removal goes through
    bool removed;
    size_t modeChanges;
  } cases[] = {
      {"refused once, removed on the forced try", FORCE_ATTR, 1, true, 2},
      {"refused twice, the forced try fails too", FORCE_ATTR, 2, false, 2},
      {"refused without the force bit", 0, 1, false, 0},
      {"not refused", FORCE_ATTR, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string dir = t / "d";
    WriteFile(dir + "/bad", "a bad copy");
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    FaultEnv env;
    if (c.refusals > 0) env.FailRemove("bad", EACCES, c.refusals);
    auto d = env.OpenDir(dir, false);
    ASSERT_TRUE(d.ok());
    Status s = ForceDeleteFile(&env, d.value(), "bad", c.force);
    EXPECT_EQ(s.ok(), c.removed);
    if (!c.removed) {
      EXPECT_TRUE(platform::IsError(s.code(), platform::Err::kAccessDenied));
    }
    EXPECT_EQ(std::filesystem::exists(dir + "/bad"), !c.removed);
    EXPECT_EQ(ModeOf(dir), 0555u);
    EXPECT_EQ(env.ModeChanges().size(), c.modeChanges);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
}

}  // namespace
}  // namespace tvc
