#include "support/res_str.h"

#include <gtest/gtest.h>

#include "tests/helpers/env.h"

namespace tvc {
namespace {

// Locale names map to the three languages.
TEST(ResStr, LcidFromLocaleName) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"ja_JP.UTF-8", 1041}, {"ja", 1041},
      {"ja_JP", 1041},       {"zh_CN.UTF-8", 2052},
      {"zh_SG", 2052},       {"zh_TW.UTF-8", 1033},
      {"C.UTF-8", 1033},     {"en_US.UTF-8", 1033},
      {"jam", 1033},         {"", 1033},
  };
  for (auto [name, want] : cases) EXPECT_EQ(LcidFromLocaleName(name), want) << name;
}

// The current language selects the table; a later change takes effect at once, even for
// texts loaded before.
TEST(ResStr, LanguageSwitch) {
  TSetDefaultLCID(LCID_ENGLISH);
  EXPECT_EQ(LoadStr(IDS_ILLEGAL_COMMAND), "Illegal Command");
  TSetDefaultLCID(LCID_JAPANESE);
  EXPECT_EQ(LoadStr(IDS_ILLEGAL_COMMAND), "不正なコマンド");
  TSetDefaultLCID(LCID_CHINESE_SIMPLIFIED);
  EXPECT_EQ(LoadStr(IDS_ILLEGAL_COMMAND), "非法命令");
  TSetDefaultLCID(1036);  // a language without a table: English
  EXPECT_EQ(LoadStr(IDS_ILLEGAL_COMMAND), "Illegal Command");
  TSetDefaultLCID(LCID_ENGLISH);
}

// An id no table has gives an empty text; a translation gap falls back to English.
TEST(ResStr, MissingIds) {
  TSetDefaultLCID(LCID_ENGLISH);
  EXPECT_EQ(LoadStr(9999), "");
  TSetDefaultLCID(LCID_JAPANESE);
  EXPECT_EQ(LoadStr(9999), "");
  EXPECT_EQ(LoadStr(IDS_MODE_SEPARATOR), "---");  // not translated: English
  TSetDefaultLCID(LCID_ENGLISH);
}

// The environment decides the default: LC_ALL over LC_MESSAGES over LANG.
TEST(ResStr, UserDefaultFromEnvironment) {
  tvc::testing::SetEnv("LANG", "ja_JP.UTF-8");
  tvc::testing::UnsetEnv("LC_ALL");
  tvc::testing::UnsetEnv("LC_MESSAGES");
  EXPECT_EQ(UserDefaultLCID(), 1041u);
  tvc::testing::SetEnv("LC_MESSAGES", "zh_CN.UTF-8");
  EXPECT_EQ(UserDefaultLCID(), 2052u);
  tvc::testing::SetEnv("LC_ALL", "C");
  EXPECT_EQ(UserDefaultLCID(), 1033u);
  tvc::testing::UnsetEnv("LC_ALL");
  tvc::testing::UnsetEnv("LC_MESSAGES");
  tvc::testing::UnsetEnv("LANG");
  EXPECT_EQ(UserDefaultLCID(), 1033u);
}

}  // namespace
}  // namespace tvc
