#include "support/res_str.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/helpers/env.h"

namespace tvc {

extern const ResEntry kResTableEn[];
extern const size_t kResTableEnSize;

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

// The printf conversions of a text, in order ("%s", "%lld", "%2d"; "%%" is no conversion).
std::vector<std::string> Conversions(std::string_view text) {
  static const std::regex kConversion("%%|%[-+ #0]*[0-9]*(?:\\.[0-9]+)?(?:hh|h|ll|l|z)?[a-zA-Z]");
  std::vector<std::string> out;
  std::string s(text);
  for (std::sregex_iterator it(s.begin(), s.end(), kConversion), end; it != end; ++it) {
    if (it->str() != "%%") out.push_back(it->str());
  }
  return out;
}

// Every English text that holds a word has a Japanese and a Chinese form, and each form takes
// the same printf arguments in the same order as the English one (a text used as a format
// with other conversions would read the wrong arguments).
TEST(ResStr, EveryTextIsTranslatedWithTheSameArguments) {
  ASSERT_GT(kResTableEnSize, 100u);
  for (size_t i = 0; i < kResTableEnSize; ++i) {
    const ResEntry& e = kResTableEn[i];
    const std::string en(LoadStrIn(e.id, LCID_ENGLISH));
    if (!std::regex_search(en, std::regex("[A-Za-z]{2,}"))) continue;  // "---"
    for (uint32_t lcid : {LCID_JAPANESE, LCID_CHINESE_SIMPLIFIED}) {
      SCOPED_TRACE("id " + std::to_string(e.id) + " in " + std::to_string(lcid) + ": " + en);
      const std::string text(LoadStrIn(e.id, lcid));
      EXPECT_NE(text, en) << "not translated";
      EXPECT_EQ(Conversions(text), Conversions(en)) << text;
    }
  }
}

// LoadFmt formats the current language's text.
TEST(ResStr, LoadFmtUsesTheCurrentLanguage) {
  TSetDefaultLCID(LCID_ENGLISH);
  EXPECT_EQ(LoadFmt(IDS_COUNT_FILES, 3LL), "3 files");
  TSetDefaultLCID(LCID_JAPANESE);
  EXPECT_EQ(LoadFmt(IDS_VALUE_NOT_ALLOWED, "--speed", "x", "y"),
            "--speed: \"x\" は指定できません。指定できる値: y");
  TSetDefaultLCID(LCID_ENGLISH);
}

}  // namespace
}  // namespace tvc
