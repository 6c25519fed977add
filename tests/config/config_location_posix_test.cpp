// Where the settings live on POSIX: the XDG directories.
#include <gtest/gtest.h>

#include "config/config_location.h"
#include "platform/fs.h"
#include "tests/config/config_test_env.h"

namespace tvc {
namespace {

// A first run in empty XDG directories puts the ini file in the configuration directory and
// the main log in the state directory.
TEST_F(ConfigTest, FirstRunLocatesXdgDirectories) {
  ConfigStore cfg;
  ASSERT_TRUE(cfg.Init());
  std::string path = dir_ / "config" + "/tvc/Tarvo2.ini";
  EXPECT_EQ(cfg.location().iniPath, path);
  EXPECT_EQ(cfg.userDir(), dir_ / "config" + "/tvc");
  EXPECT_EQ(cfg.logPath(), dir_ / "state" + "/tvc/Tarvo.log");
  EXPECT_FALSE(cfg.location().portable);
  EXPECT_TRUE(platform::PathExists(path));
}

// An ini name with a directory part is refused; a plain one lands in the config directory.
TEST_F(ConfigTest, InitWithIniName) {
  ConfigStore cfg;
  EXPECT_FALSE(cfg.Init("../escape.ini"));
  ASSERT_TRUE(cfg.Init("mine.ini"));
  EXPECT_EQ(cfg.location().iniPath, dir_ / "config" + "/tvc/mine.ini");
}

}  // namespace
}  // namespace tvc
