/*
 * Checks how ChooseConfigLocation places the ini file, user directory and log directory, and which
 * names IsPlainFileName accepts. Every row uses the same executable, config and state directories,
 * so only the ini name and whether an ini sits beside the executable decide the result.
 */
#include "config/config_location.h"

#include <gtest/gtest.h>

#include "platform/path_style.h"
#include "tests/config/config_test_env.h"

namespace tvc {
namespace {

// Portable installs keep everything beside the executable; otherwise the user's directories.
TEST(ConfigLocation, Choice) {
  struct Case {
    const char* iniName;
    bool exeHasIni;
    const char* userDir;
    const char* logDir;
  } cases[] = {
      {"", false, "/cfg", "/state"},
      {"other.ini", false, "/cfg", "/state"},
      {"", true, "/opt/tvc", "/opt/tvc"},
      {"other.ini", true, "/opt/tvc", "/opt/tvc"},
  };
  for (const Case& c : cases) {
    ConfigLocation loc = ChooseConfigLocation(c.iniName, "/opt/tvc", c.exeHasIni, "/cfg", "/state");
    // An empty ini name means the default: row {"", true} expects "/opt/tvc/Tarvo2.ini".
    std::string name = *c.iniName ? c.iniName : "Tarvo2.ini";
    EXPECT_EQ(loc.iniPath, platform::AppendPath(c.userDir, name));
    EXPECT_EQ(loc.userDir, c.userDir);
    EXPECT_EQ(loc.logDir, c.logDir);
    EXPECT_EQ(loc.portable, c.exeHasIni);
  }
}

TEST(ConfigLocation, PlainFileNames) {
  EXPECT_TRUE(IsPlainFileName("Tarvo2.ini"));
  EXPECT_TRUE(IsPlainFileName(".hidden.ini"));
  // Empty names, "." and "..", and any name containing a slash are all refused.
  for (const char* bad : {"", ".", "..", "a/b.ini", "/etc/passwd", "../x.ini"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

}  // namespace
}  // namespace tvc
