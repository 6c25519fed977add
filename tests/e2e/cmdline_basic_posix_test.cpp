// End-to-end runs of tvc's command line: banner, help, refused options, exit statuses, the
// configuration file of the first run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/e2e/tvc_home.h"

namespace tvc::testing {
namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// No argument at all prints banner and usage to stdout and succeeds.
TEST(CmdlineE2E, NoArgumentsPrintsBannerAndUsage) {
  TvcHome home;
  RunResult r = home.Run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("tvc ver5.7.8\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n  Usage: tvc\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[--to=dest_dir]"), std::string::npos);
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "console output must use LF line ends";
  EXPECT_EQ(r.err, "");
}

// The first run creates the ini file with every default in the XDG configuration directory.
TEST(CmdlineE2E, FirstRunCreatesConfigWithDefaults) {
  TvcHome home;
  ASSERT_FALSE(Exists(home.IniPath()));
  RunResult r = home.Run({"--version"});
  EXPECT_EQ(r.status, 0);
  std::string ini = ReadFile(home.IniPath());
  for (const char* line :
       {"[main]\r\n", "ini_version=\"2\"\r\n", "bufsize=\"128\"\r\n", "max_runnum=\"5\"\r\n",
        "def_copy_mode=\"diff\"\r\n", "hash_mode3=\"6\"\r\n"}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << " missing in:\n" << ini;
  }
}

// "--ini=" with a directory part is refused before any configuration is read or created.
TEST(CmdlineE2E, IniWithDirectoryIsRefusedBeforeReading) {
  TvcHome home;
  for (const char* arg : {"--ini=a/b", "--ini=x\\y.ini"}) {
    RunResult r = home.Run({arg, "--version"});
    EXPECT_EQ(r.status, 255) << arg;
    EXPECT_EQ(r.err, "tvc: msg: --ini= option can't contain dirname. fname only.\n") << arg;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Exists(home.ConfigDir())) << "nothing may be created";
  }
}

// "--ini=NAME" names the ini file inside the configuration directory.
TEST(CmdlineE2E, IniNameSelectsFile) {
  TvcHome home;
  RunResult r = home.Run({"--ini=other.ini", "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Exists(home.ConfigDir() + "/other.ini"));
  EXPECT_FALSE(Exists(home.IniPath()));
}

// --help (and -h) prints the usage and the option list and succeeds; --version (and -V)
// prints the version line.
TEST(CmdlineE2E, HelpAndVersion) {
  TvcHome home;
  for (const char* arg : {"--help", "-h"}) {
    RunResult h = home.Run({arg});
    EXPECT_EQ(h.status, 0) << arg;
    EXPECT_EQ(h.out.rfind("Usage: tvc\n", 0), 0u) << h.out;
    EXPECT_NE(h.out.find("\n  --result_json=FILE          write the job's result"),
              std::string::npos)
        << h.out;
  }
  for (const char* arg : {"--version", "-V"}) {
    RunResult v = home.Run({arg});
    EXPECT_EQ(v.status, 0) << arg;
    EXPECT_EQ(v.out, "tvc ver5.7.8\n") << arg;
  }
}

// --selfinfo prints the build block with the XXH3 code path and succeeds.
TEST(CmdlineE2E, SelfInfo) {
  TvcHome home;
  RunResult r = home.Run({"--selfinfo"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("tvc ver5.7.8 \n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n    Build: "), std::string::npos);
  EXPECT_NE(r.out.find("\n    xxh3 : "), std::string::npos);
}

// Refused options: message with title on stderr, status 255 (a typo must not look like success).
TEST(CmdlineE2E, RefusedOptionsExit255) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // an unknown option
      {{"--bogus", "src", "--to=dst"}, "tvc: Illegal Command: --bogus is not recognized.\n\n"},
      // "--utf8" is not an option although old usage texts listed it
      {{"--utf8"}, "tvc: Illegal Command: --utf8 is not recognized.\n\n"},
      // a name that only starts like an option ("--aclx" is not "--acl")
      {{"--aclx"}, "tvc: Illegal Command: --aclx is not recognized.\nDid you mean --acl?\n"},
      // an unknown command
      {{"--cmd=copyall", "a"},
       "tvc: Illegal Command: --cmd=copyall is not recognized.\nCommands: noexist_only, diff, "
       "update, force_copy, exist_diff, exist_update, sync, sync_update, move, move_noexist, "
       "delete, verify, verify_read, verify_check.\n"},
      // "--auto_close" after "--force_close" is not matched
      {{"--force_close", "--auto_close", "a", "--to=b"},
       "tvc: Illegal Command: --auto_close is not recognized.\n\n"},
      // options after the sources are not options: two arguments remain
      {{"a", "b", "--cmd=diff", "--to=x"},
       "tvc: Too few/many argument: the option --cmd=diff comes after a source path; options go "
       "before the sources (only --to=DIR follows them).\n"},
      // a trailing argument that is not "--to="
      {{"a", "--acl"},
       "tvc: Too few/many argument: the option --acl comes after a source path; options go "
       "before the sources (only --to=DIR follows them).\n"},
      // linkdest table sizes between 2 and 299999 are refused
      {{"--linkdest=5", "a", "--to=b"},
       "tvc: Illegal Command: Too small(<300000) hashtable for linkdest\n"},
      // a stored job that does not exist
      {{"--job=nightly", "a"}, "tvc: Illegal Command: Specified Job can not be found: nightly\n"},
  };
  TvcHome home;
  for (const Case& c : cases) {
    RunResult r = home.Run(c.args);
    EXPECT_EQ(r.status, 255) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

// A command line without source, or a copy mode without destination, reports the usage on
// stderr and fails.
TEST(CmdlineE2E, NoSourceOrNoDestinationFails) {
  TvcHome home;
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--acl"}, "tvc: No source path given.\nUsage: tvc\n"},
      {{"src"}, "tvc: No destination given: add --to=DIR after the source paths.\nUsage: tvc\n"},
      {{"--cmd=sync", "src"},
       "tvc: No destination given: add --to=DIR after the source paths.\nUsage: tvc\n"},
  };
  for (const auto& [args, start] : cases) {
    RunResult r = home.Run(args);
    EXPECT_EQ(r.status, 255) << args[0];
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
  }
}

// An explicit --no_exec for a complete job is what the user asked: usage, status 0.
TEST(CmdlineE2E, ExplicitNoExecSucceeds) {
  TvcHome home;
  RunResult r = home.Run({"--no_exec", "src", "--to=dst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("tvc: Usage: tvc\n", 0), 0u) << r.err;
}

// Japanese or Chinese locales get translated titles; other locales English.
TEST(CmdlineE2E, MessageLanguageFollowsLocale) {
  TvcHome home;
  RunResult ja = home.Run({"--bogus"}, {.env = {"LANG=ja_JP.UTF-8"}});
  EXPECT_EQ(ja.err, "tvc: 不正なコマンド: --bogus は認識できません。\n\n");
  RunResult zh = home.Run({"--bogus"}, {.env = {"LC_ALL=zh_CN.UTF-8"}});
  EXPECT_EQ(zh.err, "tvc: 非法命令: 无法识别 --bogus。\n\n");
  RunResult de = home.Run({"--bogus"}, {.env = {"LANG=de_DE.UTF-8"}});
  EXPECT_EQ(de.err, "tvc: Illegal Command: --bogus is not recognized.\n\n");
}

// Options that belong to Windows-only subsystems are accepted and do nothing.
TEST(CmdlineE2E, WindowsOnlyOptionsAreAccepted) {
  TvcHome home;
  RunResult r = home.Run({"--runas=1,2", "--tv_shell_ext1", "--updated", "--open_window", "--new",
                          "--no_exec", "src", "--to=dst"});
  EXPECT_EQ(r.status, 0) << r.err;
  RunResult u = home.Run({"--upd_only"});
  EXPECT_EQ(u.status, 0);
  EXPECT_EQ(u.out + u.err, "");
}

}  // namespace
}  // namespace tvc::testing

namespace tvc::testing {
namespace {

// "--drive_info PATH..." reports the drive behind each path, and the run ends with the
// report's status.
TEST(CmdlineE2E, DriveInfo) {
  TvcHome home;
  RunResult ok = home.Run({"--drive_info", "/"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out.rfind("/\n  mount point: ", 0), 0u) << ok.out;
}

}  // namespace
}  // namespace tvc::testing
