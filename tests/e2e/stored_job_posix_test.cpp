// Stored jobs run by name ("--job=TITLE") and finish actions selected by "--postproc=".
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/tree_compare.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kDump = {"TVC_DUMP_JOB=1"};

// Writes a version-2 ini with `sections` after an empty [main].
void WriteIni(const TvcHome& home, const std::string& mainLines, const std::string& sections) {
  WriteFile(home.IniPath(), "[main]\r\nini_version=2\r\n" + mainLines + sections);
}

// A stored job gives exactly the job of the command line that spells out its fields.
TEST(StoredJobE2E, SameJobAsEquivalentCommandLine) {
  TvcHome home;
  std::string a = home.path() + "/a", b = home.path() + "/b c", d = home.path() + "/dst/";
  WriteIni(home, "",
           "[job_0]\r\ntitle=\"Nightly\"\r\nsrc=\"" + a + "; \"" + b + "\"\"\r\ndst=\"" + d +
               "\"\r\ncmd=\"sync\"\r\nverify=\"1\"\r\nacl=\"1\"\r\nstream=\"1\"\r\n"
               "ignore_error=\"0\"\r\noverwrite_del=\"1\"\r\ndisk_mode=\"2\"\r\n"
               "estimate_mode=\"1\"\r\nfilter=\"1\"\r\ninclude_filter=\"*.txt;*.md\"\r\n"
               "exclude_filter=\"tmp\"\r\nminsize_filter=\"1K\"\r\n");
  RunResult stored = home.Run({"--job=nightly"}, {.env = kDump});
  RunResult spelled =
      home.Run({"--cmd=sync", "--verify", "--acl", "--stream", "--error_stop", "--wipe_del",
                "--disk_mode=diff", "--estimate", "--include=*.txt;*.md", "--exclude=tmp",
                "--min_size=1K", a, b, "--to=" + d},
               {.env = kDump});
  ASSERT_EQ(stored.status, 0) << stored.err;
  ASSERT_EQ(spelled.status, 0) << spelled.err;
  EXPECT_EQ(stored.out, spelled.out);
  EXPECT_NE(stored.out.find("\nsource=" + b + "\n"), std::string::npos) << stored.out;
  EXPECT_NE(stored.out.find("\nmode=4\n"), std::string::npos) << stored.out;
}

// Options before "--job=" are overridden by the job, options after it override the job.
TEST(StoredJobE2E, OptionsAroundTheJob) {
  TvcHome home;
  WriteIni(
      home, "",
      "[job_0]\r\ntitle=\"J\"\r\nsrc=\"/s\"\r\ndst=\"/d\"\r\ncmd=\"diff\"\r\nverify=\"1\"\r\n");
  RunResult before = home.Run({"--verify=0", "--cmd=force_copy", "--job=J"}, {.env = kDump});
  EXPECT_NE(before.out.find("\nverifyFlags=0x240\n"), std::string::npos) << before.out;
  EXPECT_NE(before.out.find("\noverWrite=2\n"), std::string::npos) << before.out;
  RunResult after = home.Run({"--job=J", "--verify=0", "--cmd=force_copy"}, {.env = kDump});
  EXPECT_NE(after.out.find("\nverifyFlags=0x0\n"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("\noverWrite=5\n"), std::string::npos) << after.out;
  // Positional sources replace the job's sources.
  RunResult other = home.Run({"--job=J", "/x"}, {.env = kDump});
  EXPECT_NE(other.out.find("\nsource=/x\ndest=/d\n"), std::string::npos) << other.out;
}

// A stored job runs by name (letter case ignored) and copies its tree.
TEST(StoredJobE2E, RunsByName) {
  TvcHome home;
  WriteFile(home.path() + "/src/one.txt", "1");
  WriteFile(home.path() + "/src/sub/two.txt", "22");
  WriteIni(home, "",
           "[job_0]\r\ntitle=\"Backup\"\r\nsrc=\"" + home.path() + "/src\"\r\ndst=\"" +
               home.path() + "/dst/\"\r\ncmd=\"diff\"\r\n");
  RunResult r = home.Run({"--job=BACKUP"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectSameTree(home.path() + "/src", home.path() + "/dst/src");
  // The job survives the rewrite of the settings at the start of the job.
  EXPECT_NE(ReadFile(home.IniPath()).find("[job_0]\r\ntitle=\"Backup\"\r\nsrc="),
            std::string::npos);
}

// Refusals and quiet cases: an unknown job; a job whose command is not offered (no "test"
// row without test_mode) is not loaded, so the run has no source.
TEST(StoredJobE2E, UnknownAndUnloadableJobs) {
  TvcHome home;
  WriteIni(home, "", "[job_0]\r\ntitle=\"T\"\r\nsrc=\"/s\"\r\ndst=\"/d\"\r\ncmd=\"test\"\r\n");
  RunResult unknown = home.Run({"--job=nope"});
  EXPECT_EQ(unknown.status, 255);
  EXPECT_EQ(unknown.err, "tvc: Illegal Command: Specified Job can not be found: nope\n");
  RunResult test = home.Run({"--job=T"});
  EXPECT_EQ(test.status, 255);
  EXPECT_EQ(test.err.rfind("tvc: No source path given.\nUsage: tvc\n", 0), 0u) << test.err;
}

// "--postproc=" selects an action by its exact title; FALSE selects none; an unknown title
// leaves the default "Normal".
TEST(StoredJobE2E, PostProcSelection) {
  TvcHome home;
  // The four built-ins first: reading stops at the first missing section.
  std::string sections;
  const char* builtIns[] = {"Normal", "Standby", "Hibernate", "Shutdown"};
  for (int i = 0; i < 4; ++i) {
    sections +=
        "[finaction_" + std::to_string(i) + "]\r\ntitle=\"" + builtIns[i] + "\"\r\nflags=\"1\"\r\n";
  }
  WriteIni(home, "", sections + "[finaction_4]\r\ntitle=\"Beep\"\r\nsound=\"/x.wav\"\r\n");
  // A built-in action is found by its title in any of the languages, whatever the locale
  // (its stored title follows the locale); a title that matches nothing is refused before the
  // job starts, naming the titles there are.
  struct Case {
    const char* arg;
    const char* lang;
    const char* index;  // nullptr: refused
  } cases[] = {
      {"--postproc=Beep", "C", "4"},
      {"--postproc=Shutdown", "C", "3"},
      {"--postproc=false", "C", "-1"},
      {"--postproc=Shutdown", "ja_JP.UTF-8", "3"},
      {"--postproc=Standby", "zh_CN.UTF-8", "1"},
      {"--postproc="
       "\xE3\x82\xB7\xE3\x83\xA3\xE3\x83\x83\xE3\x83\x88\xE3\x83\x80\xE3\x82\xA6\xE3\x83\xB3",
       "C", "3"},  // シャットダウン under an English locale
      {"--postproc=hibernate", "C", "2"},
      {"--postproc=beep", "C", nullptr},  // user actions are matched exactly
      {"--postproc=nothing", "C", nullptr},
      {"--postproc=nothing", "ja_JP.UTF-8", nullptr},
  };
  for (const Case& c : cases) {
    RunResult r = home.Run({c.arg, "/s", "--to=/d"},
                           {.env = {"TVC_DUMP_JOB=1", std::string("LANG=") + c.lang}});
    if (c.index == nullptr) {
      EXPECT_EQ(r.status, 255) << c.arg << " " << c.lang;
      EXPECT_EQ(r.out.find("\nfinActIndex="), std::string::npos) << c.arg << " started";
      EXPECT_NE(r.err.find(std::string(c.arg).substr(11)), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("Beep"), std::string::npos) << "the titles are listed: " << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.arg << r.err;
    EXPECT_NE(r.out.find(std::string("\nfinActIndex=") + c.index + "\n"), std::string::npos)
        << c.arg << " " << c.lang << "\n"
        << r.out;
  }
}

}  // namespace
}  // namespace tvc::testing
