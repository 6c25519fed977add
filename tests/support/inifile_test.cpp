#include "support/inifile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/dirs.h"
#include "platform/file_lock.h"
#include "platform/path_style.h"
#include "support/hash.h"
#include "tests/helpers/env.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

using tvc::testing::ReadFile;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

// Every test gets its own runtime directory for lock files and its own ini directory.
class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_RUNTIME_DIR");
    if (old) oldRuntime_ = old;
    tvc::testing::SetEnv("XDG_RUNTIME_DIR", (dir_ / "run").c_str());
  }
  void TearDown() override {
    if (oldRuntime_) {
      tvc::testing::SetEnv("XDG_RUNTIME_DIR", oldRuntime_->c_str());
    } else {
      tvc::testing::UnsetEnv("XDG_RUNTIME_DIR");
    }
  }
  std::string Path() const { return dir_ / "t.ini"; }

  TempDir dir_;
  std::optional<std::string> oldRuntime_;
};

struct Lookup {
  const char* section;  // "" = root section
  const char* key;
  std::optional<std::string> value;  // nullopt: key not found
};

struct ReadCase {
  const char* what;
  std::string input;
  std::vector<Lookup> lookups;
  std::string written;
};

// The read rules, checked by lookups and by what a read-write cycle produces.
TEST_F(IniTest, ReadRulesAndRoundTrip) {
  const std::string longName(1024, 'n');
  const std::string longLine = "x=" + std::string(TInifile::kMaxEntryLen, 'v');
  const ReadCase cases[] = {
      {"unquoted root key, quoted value with trailing text, header kept",
       "a=1\r\n[S]\r\nk=\"x y\" more\r\n",
       {{"", "a", "1"}, {"S", "k", "x y"}},
       "a=\"1\"\r\n[S]\r\nk=\"x y\"\r\n"},
      {"key with nothing after = is a raw line, written back unchanged",
       "[S]\r\nk=\r\n",
       {{"S", "k", std::nullopt}},
       "[S]\r\nk=\r\n"},
      {"two quotes give an empty value", "[S]\nk=\"\"\n", {{"S", "k", ""}}, "[S]\r\nk=\"\"\r\n"},
      {"inner quote stays and is written back identically",
       "[S]\r\nk=\"say \"hi\" now\"\r\n",
       {{"S", "k", "say \"hi\" now"}},
       "[S]\r\nk=\"say \"hi\" now\"\r\n"},
      {"same key twice: later value at the position of the first",
       "[S]\nk=1\nj=2\nK=3\n",
       {{"S", "k", "3"}, {"S", "j", "2"}},
       "[S]\r\nk=\"3\"\r\nj=\"2\"\r\n"},
      {"blanks inside the brackets belong to the name",
       "[ S ]\nk=1\n",
       {{" S ", "k", "1"}, {"S", "k", std::nullopt}},
       "[ S ]\r\nk=\"1\"\r\n"},
      {"comments and blank-only lines survive, empty lines vanish",
       "[S]\n; c1\n\n\n# c2\n   \nk=v\n",
       {{"S", "k", "v"}},
       "[S]\r\n; c1\r\n# c2\r\n   \r\nk=\"v\"\r\n"},
      {"byte-order mark skipped on reading, not written",
       "\xEF\xBB\xBFk=v\r\n",
       {{"", "k", "v"}},
       "k=\"v\"\r\n"},
      {"blanks trimmed around key and unquoted value; leading blanks before the key",
       "  k \t=  v w \t\r\n",
       {{"", "k", "v w"}},
       "k=\"v w\"\r\n"},
      {"quote without a closing quote makes a raw line",
       "k=\"abc\n",
       {{"", "k", std::nullopt}},
       "k=\"abc\r\n"},
      {"a line not starting with a letter or digit is raw",
       "_k=1\n",
       {{"", "_k", std::nullopt}},
       "_k=1\r\n"},
      {"runs of CR and LF split lines",
       "a=1\r\r\n\n\rb=2",
       {{"", "a", "1"}, {"", "b", "2"}},
       "a=\"1\"\r\nb=\"2\"\r\n"},
      {"name after the last ] only; text after it dropped",
       "[a]b] tail\nk=1\n",
       {{"a]b", "k", "1"}},
       "[a]b]\r\nk=\"1\"\r\n"},
      {"key name over 1023 bytes: kept as a raw line, not a key",
       longName + "=1\n",
       {{"", longName.c_str(), std::nullopt}},
       longName + "=1\r\n"},
      {"section name over 1023 bytes: sealed, its lines stay raw and unreachable",
       "[" + longName + "]\nk=1\n[T]\nk=2\n",
       {{longName.c_str(), "k", std::nullopt}, {"T", "k", "2"}},
       "[" + longName + "]\r\nk=1\r\n[T]\r\nk=\"2\"\r\n"},
      {"a line of 65526 bytes or more is dropped",
       "a=1\n" + longLine + "\nb=2\n",
       {{"", "a", "1"}, {"", "b", "2"}},
       "a=\"1\"\r\nb=\"2\"\r\n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path(), c.input);
    TInifile ini;
    ASSERT_TRUE(ini.Init(Path()));
    for (const Lookup& l : c.lookups) {
      ini.SetSection(l.section);
      bool notFound = false;
      std::string v = ini.GetStr(l.key, "DEF", &notFound);
      if (l.value) {
        EXPECT_FALSE(notFound) << l.key;
        EXPECT_EQ(v, *l.value);
      } else {
        EXPECT_TRUE(notFound) << l.key;
        EXPECT_EQ(v, "DEF");
      }
    }
    // Lookups may have created empty sections; selecting another one drops them.
    ini.SetSection("");
    ASSERT_TRUE(ini.WriteIni());
    EXPECT_EQ(ReadFile(Path()), c.written);
  }
}

TEST_F(IniTest, DroppedLinesAreCounted) {
  WriteFile(Path(), "a=1\n" + std::string(TInifile::kMaxEntryLen, ';') + "\n");
  TInifile ini;
  ASSERT_TRUE(ini.Init(Path()));
  EXPECT_EQ(ini.DroppedEntries(), 1);
}

TEST_F(IniTest, MissingFileGivesEmptyModel) {
  TInifile ini;
  EXPECT_FALSE(ini.Init(Path()));
  ini.SetSection("main");
  EXPECT_EQ(ini.GetInt("x", 7), 7);
  // The model holds no entries, so the written file is empty.
  ini.SetSection("");
  ASSERT_TRUE(ini.WriteIni());
  EXPECT_EQ(ReadFile(Path()), "");
}

TEST_F(IniTest, GetStrBoundedAndDefaults) {
  TInifile ini;
  ini.Init(Path());
  ini.SetSection("S");
  std::string v70(70, 'a');
  ASSERT_TRUE(ini.SetStr("k", v70));
  char buf[64];
  bool notFound = true;
  // 64-byte buffer, 70-byte value: the first 63 bytes, terminated.
  EXPECT_EQ(ini.GetStr("k", buf, sizeof buf, "d", &notFound), 63);
  EXPECT_FALSE(notFound);
  EXPECT_EQ(std::string(buf), std::string(63, 'a'));
  // Absent: the default, flag set.
  EXPECT_EQ(ini.GetStr("nope", buf, sizeof buf, "dflt", &notFound), 4);
  EXPECT_TRUE(notFound);
  EXPECT_STREQ(buf, "dflt");
  // Truncation keeps whole UTF-8 characters.
  ASSERT_TRUE(ini.SetStr("u", "ab\xC3\xA9"));
  EXPECT_EQ(ini.GetStr("u", buf, 4), 2);
}

// Integer reading is atol-like; empty and absent values give the default.
TEST_F(IniTest, IntegerConversion) {
  struct Case {
    const char* text;  // nullptr: key absent
    int expect32;
    int64_t expect64;
  } cases[] = {
      {nullptr, -5, -5},     // absent: default
      {"", -5, -5},          // empty: default
      {" \t42abc", 42, 42},  // leading white space, stops at a letter
      {"-17", -17, -17},     // sign
      {"+8", 8, 8},
      {"abc", 0, 0},                            // non-empty, no digits: 0 like atol
      {"99999999999", INT_MAX, 99999999999LL},  // 32-bit saturates
      {"-99999999999", INT_MIN, -99999999999LL},
      {"9223372036854775808", INT_MAX, INT64_MAX},  // 64-bit saturates
      {"-9223372036854775808", INT_MIN, INT64_MIN},
  };
  TInifile ini;
  ini.Init(Path());
  ini.SetSection("S");
  for (const Case& c : cases) {
    if (c.text) {
      ASSERT_TRUE(ini.SetStr("k", c.text));
    } else {
      ini.DelKey("k");
    }
    EXPECT_EQ(ini.GetInt("k", -5), c.expect32) << (c.text ? c.text : "(absent)");
    EXPECT_EQ(ini.GetInt64("k", -5), c.expect64) << (c.text ? c.text : "(absent)");
  }
  ASSERT_TRUE(ini.SetInt("i", -2147483647 - 1));
  EXPECT_EQ(ini.GetStr("i"), "-2147483648");
  ASSERT_TRUE(ini.SetInt64("l", INT64_MIN));
  EXPECT_EQ(ini.GetInt64("l", 0), INT64_MIN);
}

// What SetStr refuses: entries that could not be read back as written.
TEST_F(IniTest, SetStrRefusals) {
  TInifile ini;
  ini.Init(Path());
  EXPECT_FALSE(ini.SetStr("k", "v"));  // no current section
  ini.SetSection("S");
  EXPECT_FALSE(ini.SetStr("k", "line\r\n[main]\r\nbufsize=1"));  // line break would forge lines
  EXPECT_FALSE(ini.SetStr("a=b", "v"));                          // "=" inside the key
  EXPECT_FALSE(ini.SetStr("", "v"));                             // empty key
  EXPECT_FALSE(ini.SetStr("k", std::string(TInifile::kMaxEntryLen - 1, 'v')));  // too long
  EXPECT_TRUE(ini.SetStr("k", std::string(TInifile::kMaxEntryLen - 2, 'v')));   // just fits
  EXPECT_TRUE(ini.SetStr("k", static_cast<const char*>(nullptr)));  // null value deletes
  EXPECT_FALSE(ini.HasKey("k"));
}

TEST_F(IniTest, SectionAndKeyEditing) {
  WriteFile(Path(), "r=1\n[A]\nx=1\n[B]\ny=2\nini_version=2\n");
  TInifile ini;
  ASSERT_TRUE(ini.Init(Path()));
  // A section selected and left empty is dropped when another is selected.
  ini.SetSection("Empty");
  ini.SetSection("B");
  EXPECT_FALSE(ini.HasSection("Empty"));
  ini.IniVersionToTop();
  EXPECT_TRUE(ini.DelKey("y"));
  EXPECT_FALSE(ini.DelKey("y"));
  EXPECT_TRUE(ini.SetStr("z", "3"));  // appended at the end
  EXPECT_TRUE(ini.DelSection("a"));   // names ignore ASCII case
  EXPECT_FALSE(ini.DelSection("a"));
  EXPECT_FALSE(ini.DelSection(""));  // the root is never deleted
  ini.SetSection("Last");            // left empty: never written
  ASSERT_TRUE(ini.WriteIni());
  EXPECT_EQ(ReadFile(Path()), "r=\"1\"\r\n[B]\r\nini_version=\"2\"\r\nz=\"3\"\r\n");
  // Deleting the current section clears it: key operations then fail.
  ini.SetSection("B");
  EXPECT_TRUE(ini.DelSection("B"));
  EXPECT_FALSE(ini.SetStr("k", "v"));
}

TEST_F(IniTest, LockFileNameAndExclusion) {
  std::string path = Path();
  char hex[16];
  snprintf(hex, sizeof hex, "%x", MakeHash(path.data(), path.size()));
  std::string expect =
      platform::AppendPath(platform::RuntimeDir(), std::string("t.ini_") + hex + ".lock");
  EXPECT_EQ(TInifile::LockPath(path), expect);

  TInifile ini;
  ini.Init(path);
  EXPECT_FALSE(platform::FileLock::IsHeldByOther(expect));  // released after reading
  ASSERT_TRUE(ini.Lock());
  EXPECT_TRUE(platform::FileLock::IsHeldByOther(expect));
  // A write while the owner holds the lock keeps it held.
  ini.SetSection("S");
  ASSERT_TRUE(ini.SetStr("k", "v"));
  ASSERT_TRUE(ini.WriteIni());
  EXPECT_TRUE(platform::FileLock::IsHeldByOther(expect));
  ini.UnLock();
  EXPECT_FALSE(platform::FileLock::IsHeldByOther(expect));
}

// A model whose text would exceed the size limit is not written at all.
TEST_F(IniTest, OversizedTextIsNotWritten) {
  const std::string old = "k=\"old\"\r\n";
  WriteFile(Path(), old);
  TInifile ini;
  ini.Init(Path());
  ini.SetSection("S");
  for (int i = 0; i < 180; ++i)
    ASSERT_TRUE(ini.SetStr("k" + std::to_string(i), std::string(60000, 'x')));
  EXPECT_FALSE(ini.WriteIni());
  EXPECT_TRUE(ReadFile(Path()) == old);
}

}  // namespace
}  // namespace tvc
