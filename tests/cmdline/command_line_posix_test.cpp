// The option parser with POSIX paths and "--" options (the Windows forms are in
// command_line_win32_test.cpp).
#include <gtest/gtest.h>

#include "cmdline/command_line.h"
#include "tests/cmdline/parse_fixture.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::cmdline {
namespace {

// A complete job: options, absolute sources, destination; confirmations off in a console run.
TEST(ParseCommandLine, CompleteJob) {
  auto p = Parse({"--cmd=sync", "--acl", "--stream=0", "/s1", "/s2/", "--to=/d/"});
  EXPECT_EQ(p->result.outcome, ParseOutcome::kStartJob);
  EXPECT_EQ(p->form.sourceText, "/s1\r\n/s2/");
  EXPECT_EQ(p->form.destText, "/d/");
  EXPECT_TRUE(p->form.acl);
  EXPECT_FALSE(p->form.stream);
  EXPECT_TRUE(p->opts.noConfirmDel);
  EXPECT_TRUE(p->opts.noConfirmStop);
  EXPECT_TRUE(p->host.messages.empty());
}

// Duplicate sources collapse into one entry.
TEST(ParseCommandLine, DuplicateSourcesCollapse) {
  auto p = Parse({"/a", "/b", "/a", "--to=/d"});
  EXPECT_EQ(p->form.sourceText, "/a\r\n/b");
}

// Option fields by table: each row is one option and the field it sets.
TEST(ParseCommandLine, OptionFields) {
  struct Case {
    const char* arg;
    std::function<bool(const Parsed&)> check;
  };
  const Case cases[] = {
      {"--bufsize=64", [](const Parsed& p) { return p.form.bufSizeText == "64"; }},
      {"--filelog", [](const Parsed& p) { return p.opts.fileLogMode == 1; }},
      {"--filelog=FALSE", [](const Parsed& p) { return p.opts.fileLogMode == 0; }},
      // the other switch words are switches, not file names
      {"--filelog=off", [](const Parsed& p) { return p.opts.fileLogMode == 0; }},
      {"--filelog=No", [](const Parsed& p) { return p.opts.fileLogMode == 0; }},
      {"--filelog=on",
       [](const Parsed& p) { return p.opts.fileLogMode == 1 && p.opts.fileLogRequested; }},
      {"--linkdest=off", [](const Parsed& p) { return p.opts.linkDest == 0; }},
      {"--acl=no", [](const Parsed& p) { return !p.form.acl; }},
      // an explicit log request is remembered, so that a log that cannot be written fails
      {"--log", [](const Parsed& p) { return p.opts.logEnabled && p.opts.logRequested; }},
      {"--logfile=/x.log", [](const Parsed& p) { return p.opts.logRequested; }},
      {"--no_progress", [](const Parsed& p) { return !p.opts.showProgress; }},
      {"--no_progress=off", [](const Parsed& p) { return p.opts.showProgress; }},
      {"--listing", [](const Parsed& p) { return p.opts.listing; }},
      {"--dry_run", [](const Parsed& p) { return p.opts.listing; }},
      {"--listing=off", [](const Parsed& p) { return !p.opts.listing; }},
      {"--result_json=/r.json", [](const Parsed& p) { return p.opts.resultJsonPath == "/r.json"; }},
      // a number is a file name, not a boolean
      {"--filelog=1",
       [](const Parsed& p) { return p.opts.fileLogMode == 2 && p.opts.fileLogName == "1"; }},
      {"--logfile=/l.log", [](const Parsed& p) { return p.opts.logFileName == "/l.log"; }},
      {"--log=false", [](const Parsed& p) { return !p.opts.logEnabled && !p.opts.logRequested; }},
      {"--force_start=3",
       [](const Parsed& p) { return p.opts.forceStart == 2 && p.opts.forceStartLimit == 3; }},
      {"--force_start", [](const Parsed& p) { return p.opts.forceStart == 1; }},
      {"--error_stop", [](const Parsed& p) { return !p.form.nonstop; }},
      {"--estimate", [](const Parsed& p) { return p.form.estimate; }},
      {"--wipe_del", [](const Parsed& p) { return p.form.wipeDelete; }},
      {"--overwrite_del=1", [](const Parsed& p) { return p.form.wipeDelete; }},
      {"--disk_mode=same", [](const Parsed& p) { return p.opts.diskMode == 1; }},
      {"--disk_mode=auto", [](const Parsed& p) { return p.opts.diskMode == 0; }},
      {"--speed=suspend", [](const Parsed& p) { return p.opts.speedLevel == 0; }},
      {"--speed=autoslow", [](const Parsed& p) { return p.opts.speedLevel == 10; }},
      {"--speed=3", [](const Parsed& p) { return p.opts.speedLevel == 3; }},
      {"--verify=0x1", [](const Parsed& p) { return p.form.verify; }},
      {"--verify=Off", [](const Parsed& p) { return !p.form.verify; }},
      {"--dlsvt=always", [](const Parsed& p) { return p.opts.dlsvtMode == 2; }},
      {"--time_allow=2500", [](const Parsed& p) { return p.opts.timeAllowMs == 2500; }},
      {"--balloon=false", [](const Parsed& p) { return (p.opts.finishNotify & 1) == 0; }},
      {"--postproc=Standby", [](const Parsed& p) { return p.opts.finActIndex == 1; }},
      {"--postproc=false", [](const Parsed& p) { return p.opts.finActIndex == -1; }},
      {"--no_ui", [](const Parsed& p) { return p.opts.runMode == 1; }},
      {"--no_ui=2", [](const Parsed& p) { return p.opts.runMode == 2; }},
  };
  for (const Case& c : cases) {
    auto p = Parse({c.arg, "/s", "--to=/d"});
    EXPECT_EQ(p->result.outcome, ParseOutcome::kStartJob) << c.arg;
    EXPECT_TRUE(c.check(*p)) << c.arg;
  }
}

// Without "--estimate" a console run never estimates, whatever the setting says.
TEST(ParseCommandLine, EstimateOffUnlessGiven) {
  TSetDefaultLCID(LCID_ENGLISH);
  auto modes = BuildModeTable(0, 0);
  JobForm form;
  form.modeIndex = FindMode(modes, "diff");
  form.estimate = true;
  OptionFields opts;
  FakeHost host;
  ParseCommandLine({"/s", "--to=/d"}, modes, &form, &opts, &host);
  EXPECT_FALSE(form.estimate);
}

// "--job=" loads the stored job; positional sources then replace its sources.
TEST(ParseCommandLine, JobLoads) {
  auto p = Parse({"--job=nightly"});
  EXPECT_EQ(p->result.outcome, ParseOutcome::kStartJob);
  EXPECT_EQ(p->form.sourceText, "/job/src");
  EXPECT_EQ(p->form.destText, "/job/dst");
  auto q = Parse({"--job=nightly", "/other"});
  EXPECT_EQ(q->form.sourceText, "/other");
  EXPECT_EQ(q->form.destText, "/job/dst");
}

// Delete and the verification-record modes need no destination.
TEST(ParseCommandLine, ModesWithoutDestination) {
  for (const char* cmd : {"--cmd=delete", "--cmd=verify_read", "--cmd=verify_check"}) {
    EXPECT_EQ(Parse({cmd, "/s"})->result.outcome, ParseOutcome::kStartJob) << cmd;
  }
  auto p = Parse({"--cmd=verify", "/s"});
  EXPECT_EQ(p->result.outcome, ParseOutcome::kNoSource);
  ASSERT_EQ(p->host.messages.size(), 1u);
  EXPECT_EQ(p->host.messages[0].rfind(
                "|No destination given: add --to=DIR after the source paths.\r\nUsage: tvc\r\n", 0),
            0u);
}

// In run modes 1 and 2 a job without source is not reported with the usage text.
TEST(ParseCommandLine, NoUiNoUsage) {
  auto p = Parse({"--no_ui"});
  EXPECT_EQ(p->result.outcome, ParseOutcome::kNoSource);
  EXPECT_TRUE(p->host.messages.empty());
}

// A refused option stops the parse: later options do not change anything.
TEST(ParseCommandLine, RefusalStopsParsing) {
  auto p = Parse({"--acl", "--bogus", "--stream", "/s", "--to=/d"});
  EXPECT_EQ(p->result.outcome, ParseOutcome::kFailed);
  EXPECT_TRUE(p->form.acl);
  EXPECT_FALSE(p->form.stream);
  ASSERT_EQ(p->host.messages.size(), 1u);
  EXPECT_EQ(p->host.messages[0], "Illegal Command|--bogus is not recognized.\r\n");
}

// "--new" only in its bare form; --help, --version, --selfinfo end the parse.
TEST(ParseCommandLine, SpecialOptions) {
  EXPECT_EQ(Parse({"--new", "/s", "--to=/d"})->result.outcome, ParseOutcome::kStartJob);
  EXPECT_EQ(Parse({"--new=1", "/s", "--to=/d"})->result.outcome, ParseOutcome::kFailed);
  EXPECT_EQ(Parse({"--help", "--bogus"})->result.outcome, ParseOutcome::kHelp);
  EXPECT_EQ(Parse({"--version"})->result.outcome, ParseOutcome::kVersion);
  // the single-dash aliases of help and version
  EXPECT_EQ(Parse({"-h"})->result.outcome, ParseOutcome::kHelp);
  EXPECT_EQ(Parse({"-V", "/s"})->result.outcome, ParseOutcome::kVersion);
  // other single-dash arguments are refused before a lone "--", and are paths after it
  auto x = Parse({"-x", "--to=/d"});
  EXPECT_EQ(x->result.outcome, ParseOutcome::kFailed);
  auto afterSource = Parse({"/s", "-x", "--to=/d"});
  EXPECT_EQ(afterSource->result.outcome, ParseOutcome::kFailed);
  auto ended = Parse({"--to=/d", "--", "-x"});
  EXPECT_EQ(ended->result.outcome, ParseOutcome::kStartJob);
  EXPECT_NE(ended->form.sourceText.find("/-x"), std::string::npos);
  // a JSON result needs a file name
  EXPECT_EQ(Parse({"--result_json=", "/s", "--to=/d"})->result.outcome, ParseOutcome::kFailed);
  EXPECT_EQ(Parse({"--selfinfo"})->result.outcome, ParseOutcome::kSelfInfo);
  auto d = Parse({"--drive_info", "/a", "/b"});
  EXPECT_EQ(d->result.outcome, ParseOutcome::kDriveInfo);
  EXPECT_EQ(d->result.driveInfoPaths, (std::vector<std::string>{"/a", "/b"}));
}

// A value an option does not take stops the parse with one message that names the option,
// the value and what is allowed; the fields keep their values.
TEST(ParseCommandLine, BadValuesAreRefused) {
  struct Case {
    const char* arg;
    const char* message;
  };
  const Case cases[] = {
      {"--speed=fast",
       "Option error|--speed: \"fast\" is not allowed; use full, autoslow, suspend or 1 (slowest) "
       "to 9"},
      {"--speed=10", nullptr},
      {"--speed=", nullptr},
      {"--verify=maybe",
       "Option error|--verify: \"maybe\" is not allowed; use on, off, true, "
       "false, yes, no, 1 or 0"},
      {"--estimate=1x", nullptr},
      {"--bufsize=-5", nullptr},
      {"--bufsize=1025", nullptr},
      {"--bufsize=64MB", nullptr},
      {"--time_allow=-1", nullptr},
      {"--dlsvt=", nullptr},
      {"--no_progress=please", nullptr},
      {"--listing=perhaps", nullptr},
      {"--linkdest=lots", nullptr},
      {"--auto_close=x", nullptr},
  };
  for (const Case& c : cases) {
    auto p = Parse({c.arg, "/s", "--to=/d"});
    EXPECT_EQ(p->result.outcome, ParseOutcome::kFailed) << c.arg;
    ASSERT_EQ(p->host.messages.size(), 1u) << c.arg;
    if (c.message) {
      EXPECT_EQ(p->host.messages[0], c.message);
    }
    EXPECT_EQ(p->opts.speedLevel, 11) << c.arg;
    EXPECT_FALSE(p->form.verify) << c.arg;
  }
}

// The reasons of "Too few/many argument" and of a command line without destination.
TEST(ParseCommandLine, RefusalsSayWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"/s", "--to", "/d"},
       "Too few/many argument|the destination is written --to=DIR, with '=' and in one "
       "argument."},
      {{"/s", "--acl", "--to=/d"},
       "Too few/many argument|the option --acl comes after a source path; options go before the "
       "sources (only --to=DIR follows them)."},
      {{"/s", "--to=/d", "/e"},
       "Too few/many argument|nothing may follow the destination --to=/d, but /e does; sources go "
       "before --to=, options before the sources."},
      {{"--exlude=*.o"},
       "Illegal Command|--exlude=*.o is not recognized.\r\nDid you mean --exclude?"},
      {{"--cmd", "sync"},
       "Illegal Command|--cmd is not recognized.\r\n--cmd takes its value after '=', in the same "
       "argument: --cmd=NAME."},
  };
  for (const Case& c : cases) {
    auto p = Parse(c.args);
    EXPECT_EQ(p->result.outcome, ParseOutcome::kFailed) << c.args[0];
    ASSERT_EQ(p->host.messages.size(), 1u) << c.args[0];
    EXPECT_EQ(p->host.messages[0], c.message);
  }
  auto noDest = Parse({"/s"});
  ASSERT_EQ(noDest->host.messages.size(), 1u);
  EXPECT_EQ(noDest->host.messages[0].rfind(
                "|No destination given: add --to=DIR after the source paths.\r\nUsage: tvc\r\n", 0),
            0u);
}

// The "--result_json=" of a command line is known before the parse, wherever the parse stops.
TEST(ParseCommandLine, ResultJsonFoundFirst) {
  EXPECT_EQ(PreScanResultJson({"--bogus", "--result_json=/r.json", "/s"}), "/r.json");
  EXPECT_EQ(PreScanResultJson({"--result_json=/a", "--result_json=/b"}), "/b");
  // after the sources or after "--" it is no option
  EXPECT_EQ(PreScanResultJson({"/s", "--result_json=/r.json"}), "");
  EXPECT_EQ(PreScanResultJson({"--", "--result_json=/r.json"}), "");
}

}  // namespace
}  // namespace tvc::cmdline
