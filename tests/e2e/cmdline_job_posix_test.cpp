// End-to-end runs that reach StartJob: the composed job (TVC_DUMP_JOB=1 prints it) and the
// source list files.
#include <gtest/gtest.h>

#include "tests/e2e/tvc_home.h"

namespace tvc::testing {
namespace {

const std::vector<std::string> kDump = {"TVC_DUMP_JOB=1"};
// Runs a job command line with the dump switch, expecting it to reach StartJob, which then
// prints the composed job instead of running it.
RunResult RunJob(const TvcHome& home, const std::vector<std::string>& args,
                 const std::string& cwd = {}) {
  RunResult r = home.Run(args, {.cwd = cwd, .env = kDump});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return r;
}

bool Has(const RunResult& r, const std::string& line) {
  return r.out.find("\n" + line + "\n") != std::string::npos;
}

// Sources are made absolute; a trailing "--to=" keeps its trailing separator after being made
// absolute, because it changes what is copied.
TEST(CmdlineJobE2E, DestinationTrailingSeparatorKept) {
  TvcHome home;
  RunResult r = RunJob(home, {"--cmd=diff", "src", "--to=dst/"});
  EXPECT_TRUE(Has(r, "source=" + home.path() + "/src")) << r.out;
  EXPECT_TRUE(Has(r, "dest=" + home.path() + "/dst/")) << r.out;
  RunResult plain = RunJob(home, {"src", "--to=dst"});
  EXPECT_TRUE(Has(plain, "dest=" + home.path() + "/dst")) << plain.out;
  // "--to=" among the leading options is taken as written.
  RunResult lead = RunJob(home, {"--to=rel/", "src"});
  EXPECT_TRUE(Has(lead, "dest=rel/")) << lead.out;
}

// A lone "--" ends the options: what follows is a path even when it starts with "--".
TEST(CmdlineJobE2E, DoubleDashEndsOptions) {
  TvcHome home;
  RunResult r = RunJob(home, {"--cmd=delete", "--", "--odd-name", "/abs"});
  EXPECT_TRUE(Has(r, "source=" + home.path() + "/--odd-name")) << r.out;
  EXPECT_TRUE(Has(r, "source=/abs")) << r.out;
  EXPECT_TRUE(Has(r, "mode=7")) << r.out;
}

// --speed= values: the names and the levels 1 to 9; anything else is refused before the job.
TEST(CmdlineJobE2E, SpeedValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"--speed=full", "11"}, {"--speed=autoslow", "10"}, {"--speed=suspend", "0"},
      {"--speed=3", "3"},     {"--speed=9", "9"},         {"--speed=FULL", "11"},
      {"--auto_slow", "10"},  {"--auto_slow=0", "11"},
  };
  TvcHome home;
  for (auto [arg, level] : cases) {
    RunResult r = RunJob(home, {arg, "src", "--to=dst"});
    EXPECT_TRUE(Has(r, std::string("speedLevel=") + level)) << arg << "\n" << r.out;
  }
  for (const char* arg : {"--speed=15", "--speed=TRUE", "--speed=false", "--speed=fast",
                          "--speed=", "--speed==4", "--speed=0", "--speed=10"}) {
    RunResult r = home.Run({arg, "src", "--to=dst"}, {.env = kDump});
    EXPECT_EQ(r.status, 255) << arg;
    EXPECT_EQ(r.out, "") << arg;
    EXPECT_EQ(r.err.rfind("tvc: Option error: --speed: ", 0), 0u) << arg << "\n" << r.err;
  }
}

// --linkdest values: booleans, 0 and 1, table sizes of 300000 and more.
TEST(CmdlineJobE2E, LinkDestValues) {
  struct Case {
    const char* arg;
    const char* linkDest;
    const char* hash;
  };
  const Case cases[] = {
      {"--linkdest", "1", "300000"},        {"--linkdest=TRUE", "1", "300000"},
      {"--linkdest=FALSE", "0", "300000"},  {"--linkdest=0", "0", "300000"},
      {"--linkdest=1", "1", "300000"},      {"--linkdest=yes", "1", "300000"},
      {"--linkdest=500000", "1", "500000"},
  };
  TvcHome home;
  for (const Case& c : cases) {
    RunResult r = RunJob(home, {c.arg, "src", "--to=dst"});
    EXPECT_TRUE(Has(r, std::string("linkDest=") + c.linkDest)) << c.arg << "\n" << r.out;
    EXPECT_TRUE(Has(r, std::string("maxLinkHash=") + c.hash)) << c.arg;
  }
  for (const char* bad : {"--linkdest=2", "--linkdest=299999", "--linkdest=-1"}) {
    RunResult r = home.Run({bad, "src", "--to=dst"});
    EXPECT_EQ(r.status, 255) << bad;
    EXPECT_EQ(r.err, "tvc: Illegal Command: Too small(<300000) hashtable for linkdest\n") << bad;
  }
}

// "--auto_close" then "--force_close" gives autoClose 2 (the reverse order is refused, see
// the basic tests).
TEST(CmdlineJobE2E, AutoCloseThenForceClose) {
  TvcHome home;
  RunResult r = RunJob(home, {"--auto_close", "--force_close", "src", "--to=dst"});
  EXPECT_TRUE(Has(r, "autoClose=2")) << r.out;
}

// An include pattern with a blank keeps the blank; quotes group a pattern holding ';'.
TEST(CmdlineJobE2E, IncludePatternWithBlank) {
  TvcHome home;
  RunResult r =
      RunJob(home, {"--include=my file*.txt;b", "--exclude=\"x;y z\";w", "src", "--to=dst"});
  EXPECT_TRUE(Has(r, "includeEntry=my file*.txt")) << r.out;
  EXPECT_TRUE(Has(r, "includeEntry=b")) << r.out;
  EXPECT_TRUE(Has(r, "excludeEntry=x;y z")) << r.out;
  EXPECT_TRUE(Has(r, "excludeEntry=w")) << r.out;
  EXPECT_TRUE(Has(r, "filterEnabled=1")) << r.out;
  // A date filter also enables the extended filter row.
  RunResult d = RunJob(home, {"--from_date=20200101", "src", "--to=dst"});
  EXPECT_TRUE(Has(d, "extendedFilter=1")) << d.out;
}

// Source list files: UTF-8 with BOM and CR LF, Latin-1, UTF-16 without BOM; a second list
// that adds nothing new fails with "Can't open: %s".
TEST(CmdlineJobE2E, SourceListFiles) {
  TvcHome home;
  WriteFile(home.path() + "/u8.txt", "\xEF\xBB\xBF/data/a\r\n/data/\xC3\xA9t\xC3\xA9\r\n\r\n");
  WriteFile(home.path() + "/l1.txt", "/data/caf\xE9\n");
  const char16_t w[] = u"/data/w1\r\n/data/\u00fc\r\n";
  std::string u16;
  for (size_t i = 0; w[i]; ++i) {
    u16.push_back(static_cast<char>(w[i] & 0xff));
    u16.push_back(static_cast<char>(w[i] >> 8));
  }
  WriteFile(home.path() + "/w.txt", u16);

  RunResult r = RunJob(
      home, {"--srcfile=u8.txt", "--srcfile=l1.txt", "--srcfile_w=w.txt", "pos", "--to=dst"});
  // Lists first, in the order given, then the positional source.
  EXPECT_NE(
      r.out.find("\nsource=/data/a\nsource=/data/\xC3\xA9t\xC3\xA9\nsource=/data/caf\xC3\xA9\n"
                 "source=/data/w1\nsource=/data/\xC3\xBC\nsource=" +
                 home.path() + "/pos\n"),
      std::string::npos)
      << r.out;

  RunResult again = home.Run({"--srcfile=u8.txt", "--srcfile=u8.txt", "--to=dst"});
  EXPECT_EQ(again.status, 255);
  EXPECT_EQ(again.err, "tvc: Option error: Can't open: u8.txt\n");
  RunResult missing = home.Run({"--srcfile_w=nope.txt", "--to=dst"});
  EXPECT_EQ(missing.err, "tvc: Option error: Can't open: nope.txt\n");
}

// The composed record follows the settings: verify uses full verification and XXH3 by
// default; error_stop clears bit 0 of ignoreErr.
TEST(CmdlineJobE2E, ComposedRecord) {
  TvcHome home;
  RunResult r = RunJob(home, {"--verify", "--error_stop", "--bufsize=64", "src", "--to=dst"});
  EXPECT_TRUE(Has(r, "verifyFlags=0x240")) << r.out;  // VERIFY_FULL | VERIFY_XXH3
  EXPECT_TRUE(Has(r, "ignoreErr=2")) << r.out;
  EXPECT_TRUE(Has(r, "bufSize=67108864")) << r.out;
  EXPECT_TRUE(Has(r, "mode=1")) << r.out;
  EXPECT_TRUE(Has(r, "overWrite=2")) << r.out;
}

}  // namespace
}  // namespace tvc::testing
