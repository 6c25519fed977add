// Stored jobs and finish actions: reading, ordering, replacing, the built-in actions and
// writing back.
#include <gtest/gtest.h>

#include "config/config_store.h"
#include "support/res_str.h"
#include "tests/config/config_test_env.h"

namespace tvc {
namespace {

using testing::ReadFile;
using testing::WriteFile;

std::vector<std::string> Titles(const std::vector<JobRecord>& jobs) {
  std::vector<std::string> t;
  for (const JobRecord& j : jobs) t.push_back(j.title);
  return t;
}
std::vector<std::string> Titles(const std::vector<FinAct>& acts) {
  std::vector<std::string> t;
  for (const FinAct& a : acts) t.push_back(a.title);
  return t;
}

const std::string kHead = "[main]\nini_version=2\n";

// Every key of a job is read, with its default when missing, and written back in the fixed
// order.
TEST_F(ConfigTest, JobKeysReadAndWritten) {
  WriteFile(IniPath(), kHead +
                           "[job_0]\ntitle=Backup\nsrc=\"/a; \"/b c\"\"\ndst=/d\ncmd=sync\n"
                           "verify=1\nacl=1\nfilter=1\ninclude_filter=*.txt\n"
                           "maxsize_filter=10M\ndisk_mode=2\n");
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  ASSERT_EQ(cfg.jobs.size(), 1u);
  JobRecord want;
  want.title = "Backup";
  want.src = "/a; \"/b c\"";
  want.dst = "/d";
  want.cmd = "sync";
  want.verify = 1;
  want.acl = 1;
  want.filter = 1;
  want.include = "*.txt";
  want.maxSize = "10M";
  want.diskMode = 2;
  EXPECT_EQ(cfg.jobs[0], want);
  EXPECT_EQ(cfg.jobs[0].ignoreErr, 1);  // missing: continue after errors

  ASSERT_TRUE(cfg.WriteAll());
  EXPECT_EQ(
      KeysOfSection(ReadFile(IniPath()), "job_0"),
      std::vector<std::string>({"title", "src", "dst", "cmd", "verify", "acl", "filter",
                                "include_filter", "maxsize_filter", "disk_mode", "exclude_filter",
                                "fromdate_filter", "todate_filter", "minsize_filter",
                                "estimate_mode", "ignore_error", "overwrite_del", "stream"}));
  ConfigStore again;
  ASSERT_TRUE(again.InitAt(Loc()));
  EXPECT_EQ(again.jobs, cfg.jobs);
}

// A fresh file lists the job keys in their own order.
TEST_F(ConfigTest, NewJobSectionKeyOrder) {
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  JobRecord j;
  j.title = "T";
  ASSERT_TRUE(cfg.AddJob(j));
  ASSERT_TRUE(cfg.WriteAll());
  EXPECT_EQ(
      KeysOfSection(ReadFile(IniPath()), "job_0"),
      std::vector<std::string>({"title", "src", "dst", "cmd", "include_filter", "exclude_filter",
                                "fromdate_filter", "todate_filter", "minsize_filter",
                                "maxsize_filter", "estimate_mode", "disk_mode", "ignore_error",
                                "overwrite_del", "acl", "stream", "verify", "filter"}));
}

// Sections 0, 1 and 3: reading stops at the gap, and the next write leaves 0 and 1 only.
TEST_F(ConfigTest, JobSectionsStopAtGap) {
  WriteFile(IniPath(), kHead +
                           "[job_0]\ntitle=a\n[job_1]\ntitle=b\n[job_3]\ntitle=d\n"
                           "[finaction_0]\ntitle=x\n[finaction_1]\nsound=no title\n"
                           "[finaction_2]\ntitle=z\n");
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  EXPECT_EQ(Titles(cfg.jobs), std::vector<std::string>({"a", "b"}));
  // A finish action without a title ends its list too; built-ins fill places 1 to 3.
  EXPECT_EQ(Titles(cfg.finActs),
            std::vector<std::string>({"x", "Standby", "Hibernate", "Shutdown"}));
  ASSERT_TRUE(cfg.WriteAll());
  std::string out = ReadFile(IniPath());
  EXPECT_NE(out.find("[job_1]"), std::string::npos);
  EXPECT_EQ(out.find("[job_3]"), std::string::npos) << out;
  EXPECT_EQ(out.find("[job_2]"), std::string::npos);
  EXPECT_EQ(out.find("no title"), std::string::npos);
  EXPECT_EQ(out.find("title=\"z\""), std::string::npos);
}

// Jobs stay sorted by title ignoring ASCII case; a title that differs only in case replaces
// the job in place; lookups ignore case.
TEST_F(ConfigTest, JobOrderAndReplace) {
  WriteFile(IniPath(), kHead + "[job_0]\ntitle=beta\n[job_1]\ntitle=Alpha\n[job_2]\ntitle=gamma\n");
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  EXPECT_EQ(Titles(cfg.jobs), std::vector<std::string>({"Alpha", "beta", "gamma"}));
  JobRecord j;
  j.title = "BETA";
  j.dst = "/new";
  ASSERT_TRUE(cfg.AddJob(j));
  EXPECT_EQ(Titles(cfg.jobs), std::vector<std::string>({"Alpha", "BETA", "gamma"}));
  EXPECT_EQ(cfg.jobs[1].dst, "/new");
  EXPECT_EQ(cfg.FindJob("alpha"), 0);
  EXPECT_EQ(cfg.FindJob("Gamma"), 2);
  EXPECT_EQ(cfg.FindJob("delta"), -1);
  j.title = "Zeta";
  ASSERT_TRUE(cfg.AddJob(j));
  j.title = "a";
  ASSERT_TRUE(cfg.AddJob(j));
  EXPECT_EQ(Titles(cfg.jobs), std::vector<std::string>({"a", "Alpha", "BETA", "gamma", "Zeta"}));
}

// Refusals: an empty title, and a source list over 8191 UTF-16 units (also when read from
// the file, where such a job is dropped without ending the list).
TEST_F(ConfigTest, JobRefusals) {
  // 8191 units: two-byte characters count once each.
  std::string fits, tooLong;
  for (int i = 0; i < 8191; ++i) fits += "\xC3\xA9";
  tooLong = fits + "x";
  WriteFile(IniPath(), kHead + "[job_0]\ntitle=long\nsrc=" + tooLong +
                           "\n[job_1]\ntitle=ok\nsrc=" + fits + "\n");
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  EXPECT_EQ(Titles(cfg.jobs), std::vector<std::string>({"ok"}));
  JobRecord j;
  EXPECT_FALSE(cfg.AddJob(j));
  j.title = "x";
  j.src = tooLong;
  EXPECT_FALSE(cfg.AddJob(j));
  EXPECT_EQ(cfg.jobs.size(), 1u);
}

// A fresh file gets the four built-in actions with their flags and grace times.
TEST_F(ConfigTest, BuiltInFinActsCreated) {
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  ASSERT_EQ(cfg.finActs.size(), 4u);
  const FinAct want[] = {{"Normal", "", "", -1, FA_BUILTIN},
                         {"Standby", "", "", 60, FA_BUILTIN | FA_STANDBY},
                         {"Hibernate", "", "", 60, FA_BUILTIN | FA_HIBERNATE},
                         {"Shutdown", "", "", 60, FA_BUILTIN | FA_SHUTDOWN}};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(cfg.finActs[i], want[i]) << i;
  std::string out = ReadFile(IniPath());
  EXPECT_EQ(LinesOfSection(out, "finaction_3"),
            std::vector<std::string>({"title=\"Shutdown\"", "sound=\"\"", "cmd=\"\"",
                                      "shutdown_time=\"60\"", "flags=\"257\""}));
  ConfigStore again;
  ASSERT_TRUE(again.InitAt(Loc()));
  EXPECT_EQ(again.finActs, cfg.finActs);
}

// The built-ins are positional: a user action at place 0 stays there and no "Normal" exists;
// a lower-case "shutdown" is another action than the built-in "Shutdown"; replacing an action
// keeps its built-in bit; built-in titles follow the language.
TEST_F(ConfigTest, FinActRules) {
  WriteFile(IniPath(), kHead + "[finaction_0]\ntitle=Beep\nsound=/s.wav\nflags=2\n");
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  EXPECT_EQ(Titles(cfg.finActs),
            std::vector<std::string>({"Beep", "Standby", "Hibernate", "Shutdown"}));
  EXPECT_EQ(cfg.finActs[0].flags, 2u);
  EXPECT_EQ(cfg.finActs[0].shutdownTime, -1);  // missing: no power action

  FinAct lower{"shutdown", "", "/bin/true", -1, 0};
  ASSERT_TRUE(cfg.AddFinAct(lower));
  EXPECT_EQ(cfg.FindFinAct("shutdown"), 4);
  EXPECT_EQ(cfg.FindFinAct("Shutdown"), 3);
  // On the command line: an exact title first, then a built-in's title in any language.
  EXPECT_EQ(cfg.FindFinActNamed("shutdown"), 4);
  EXPECT_EQ(cfg.FindFinActNamed("HIBERNATE"), 2);
  EXPECT_EQ(cfg.FindFinActNamed("\xE4\xBC\x91\xE7\x9C\xA0"), 2);  // 休眠
  EXPECT_EQ(cfg.FindFinActNamed("beep"), -1);
  EXPECT_EQ(cfg.FindFinActNamed("Nope"), -1);
  EXPECT_EQ(cfg.finActs[3].flags, FA_BUILTIN | FA_SHUTDOWN);

  FinAct replace{"Standby", "", "", 5, FA_STANDBY | FA_FORCE};
  ASSERT_TRUE(cfg.AddFinAct(replace));
  EXPECT_EQ(cfg.finActs[1].flags, FA_BUILTIN | FA_STANDBY | FA_FORCE);
  EXPECT_EQ(cfg.finActs[1].shutdownTime, 5);
  FinAct unbuilt{"Beep", "", "", -1, FA_BUILTIN};  // a user action does not become built in
  ASSERT_TRUE(cfg.AddFinAct(unbuilt));
  EXPECT_EQ(cfg.finActs[0].flags, 0u);
  EXPECT_FALSE(cfg.AddFinAct(FinAct{}));

  TSetDefaultLCID(LCID_JAPANESE);
  cfg.EnsureBuiltInFinActs();
  TSetDefaultLCID(0);
  EXPECT_EQ(cfg.finActs[0].title, "Beep");
  EXPECT_EQ(cfg.finActs[1].title, "スタンバイ");
  EXPECT_EQ(cfg.finActs[3].title, "シャットダウン");
}

}  // namespace
}  // namespace tvc
