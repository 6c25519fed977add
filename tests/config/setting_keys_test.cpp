#include "config/setting_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/fs.h"
#include "tests/config/config_test_env.h"

namespace tvc {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// Reads a file whose section "main" holds `lines` besides the version and a fixed
// lastUpdCheck (so that two reads agree on it), into `cfg`.
void ReadMain(ConfigStore* cfg, const ConfigLocation& loc, const std::string& lines) {
  bool ownTime = lines.rfind("lastUpdCheck=", 0) == 0;
  WriteFile(loc.iniPath,
            "[main]\nini_version=2\n" + std::string(ownTime ? "" : "lastUpdCheck=12345\n") + lines);
  ASSERT_TRUE(cfg->InitAt(loc));
}

// A value of `key` that changes the settings read from the file; empty when none of the
// candidates does, that is when the key is not read at all.
std::string ValueThatIsRead(const ConfigLocation& loc, const std::string& key) {
  ConfigStore plain;
  ReadMain(&plain, loc, "");
  // Candidates chosen so that every rule keeps at least one of them: 7 is out of range only
  // for infoSpan2, 600 and 1024 pass the lower bounds and the multiple-of-512 rule.
  for (const char* v : {"7", "600", "1024", "2"}) {
    ConfigStore cfg;
    ReadMain(&cfg, loc, key + "=" + v + "\n");
    if (static_cast<const ConfigSettings&>(cfg) != static_cast<const ConfigSettings&>(plain))
      return v;
  }
  return {};
}

// The keys that are only read: the file keeps what it holds, and a write never adds them.
const std::set<std::string> kOnlyRead = {
    "max_openfiles", "max_attrsize2", "max_dirsize2", "max_movesize", "max_digestsize",
    "max_clustersize", "min_clustersize", "write_truncate", "default_copy_flags",
    "default_copy_unflags", "acl_reset", "debug_flags", "debug_main_flags", "wait_lv",
    "is_autoslow_io2", "priority", "no_sacl", "max_linkhash", "allow_cont_fsize", "recreate",
    "reflink", "finish_notify_tout", "logfile",
    // Finish actions on this platform.
    "sound_player", "standby_cmd", "hibernate_cmd", "shutdown_cmd", "hookicon", "hook_timeout"};
// Written with a fixed value, never read.
const std::string kOnlyWritten = "filelog_flags";

// Every key is read, and every key read comes back through a write into a file that did not
// hold it, except the keys that are only read, which are never written. The keys checked are
// those of the key table and those WriteAll actually writes, so a key written without being
// read is caught as well as one read without being written back.
TEST_F(ConfigTest, EveryKeyReadIsWrittenBackAndViceVersa) {
  ConfigLocation loc = Loc();
  ConfigLocation other = ChooseConfigLocation("", "", false, dir_ / "other", dir_ / "s");

  // Keys that WriteAll writes, the four conditional ones included (changed from default).
  ConfigStore full;
  ReadMain(&full, loc, "notate2=1\ncpuAffinity=0\npreAlloc2=1\nsdcard_ovl=1\n");
  ASSERT_TRUE(full.WriteAll());
  std::set<std::string> written;
  for (const std::string& k : KeysOfSection(ReadFile(loc.iniPath), "main")) written.insert(k);
  std::set<std::string> keys = written;
  for (const SettingRow& row : SettingRows()) keys.insert(row.key);

  EXPECT_TRUE(written.count(kOnlyWritten));
  for (const std::string& key : keys) {
    if (key == kOnlyWritten) continue;
    SCOPED_TRACE(key);
    const bool onlyRead = kOnlyRead.count(key) == 1;
    EXPECT_EQ(written.count(key) == 1, !onlyRead);

    std::string value = ValueThatIsRead(loc, key);
    ASSERT_FALSE(value.empty()) << "no value of this key changes the settings: never read";
    ConfigStore read;
    ReadMain(&read, loc, key + "=" + value + "\n");

    // Write the settings read into a file that never held the key, and read that file.
    platform::RemoveFile(other.iniPath).ok();
    ConfigStore writer;
    ASSERT_TRUE(writer.InitAt(other));
    static_cast<ConfigSettings&>(writer) = read;
    ASSERT_TRUE(writer.WriteAll());
    ConfigStore back;
    ASSERT_TRUE(back.InitAt(other));
    bool same =
        static_cast<const ConfigSettings&>(back) == static_cast<const ConfigSettings&>(read);
    EXPECT_EQ(same, !onlyRead) << (onlyRead ? "an only-read key was written" : "not written back");
  }
}

// The key table has no key twice (keys compare ignoring ASCII case in the file).
TEST(SettingKeys, KeysAreUnique) {
  std::set<std::string> seen;
  for (const SettingRow& row : SettingRows()) {
    std::string lower = row.key;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(seen.insert(lower).second) << row.key;
  }
}

}  // namespace
}  // namespace tvc
