// The settings file made private by its POSIX permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/config_store.h"
#include "tests/config/config_test_env.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

using testing::ReadFile;
using testing::WriteFile;

const std::string kHead = "[main]\nini_version=2\n";

// A file that names a web hook loses every right of other users as soon as it is read, and a
// rewrite keeps it so; a file without a hook keeps its mode.
TEST_F(ConfigTest, HookUrlKeepsFilePrivate) {
  auto mode = [&] {
    struct stat st;
    EXPECT_EQ(stat(IniPath().c_str(), &st), 0);
    return st.st_mode & 0777;
  };
  WriteFile(IniPath(), kHead);
  ASSERT_EQ(chmod(IniPath().c_str(), 0644), 0);
  ConfigStore plain;
  ASSERT_TRUE(plain.InitAt(Loc()));
  ASSERT_TRUE(plain.WriteAll());
  EXPECT_EQ(mode(), 0644u);

  WriteFile(IniPath(), kHead + "hookurl=https://hooks.example/T0/secret\n");
  ASSERT_EQ(chmod(IniPath().c_str(), 0664), 0);
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  EXPECT_EQ(mode(), 0600u);
  ASSERT_TRUE(cfg.WriteAll());
  EXPECT_EQ(mode(), 0600u);
  EXPECT_NE(ReadFile(IniPath()).find("hooks.example"), std::string::npos);
}

}  // namespace
}  // namespace tvc
