#include "config/config_location.h"

#include <gtest/gtest.h>

#include "tests/config/config_test_env.h"

namespace tvc {
namespace {

// Portable installs keep everything beside the executable; otherwise XDG directories.
TEST(ConfigLocation, Choice) {
  struct Case {
    const char* iniName;
    bool exeHasIni;
    const char* iniPath;
    const char* userDir;
    const char* logDir;
  } cases[] = {
      {"", false, "/cfg/Tarvo2.ini", "/cfg", "/state"},
      {"other.ini", false, "/cfg/other.ini", "/cfg", "/state"},
      {"", true, "/opt/tvc/Tarvo2.ini", "/opt/tvc", "/opt/tvc"},
      {"other.ini", true, "/opt/tvc/other.ini", "/opt/tvc", "/opt/tvc"},
  };
  for (const Case& c : cases) {
    ConfigLocation loc = ChooseConfigLocation(c.iniName, "/opt/tvc", c.exeHasIni, "/cfg", "/state");
    EXPECT_EQ(loc.iniPath, c.iniPath);
    EXPECT_EQ(loc.userDir, c.userDir);
    EXPECT_EQ(loc.logDir, c.logDir);
    EXPECT_EQ(loc.portable, c.exeHasIni);
  }
}

TEST(ConfigLocation, PlainFileNames) {
  EXPECT_TRUE(IsPlainFileName("Tarvo2.ini"));
  EXPECT_TRUE(IsPlainFileName(".hidden.ini"));
  for (const char* bad : {"", ".", "..", "a/b.ini", "/etc/passwd", "../x.ini"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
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
