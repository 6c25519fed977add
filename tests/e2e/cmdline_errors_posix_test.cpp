// What the command line tells a user at a Linux shell, on the real binary: the job's errors on
// standard error (also without console output), every bad option value refused before anything
// is printed or touched, messages that name what is wrong, the JSON result of a refused run,
// a suspended job that says how to go on, every counted error named, the destination rule and
// what a sync removed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += " " + a;
  return s;
}

// Waits (at most `seconds`) until the running job's standard error holds `part`.
bool WaitForErr(const TvcHome& home, const std::string& part, int seconds = 30) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (Has(ReadFile(home.ErrPath()), part)) return true;
    usleep(10000);
  }
  return false;
}

class CmdlineErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(home_ / "src/a.txt", "hello");
    WriteFile(home_ / "src/d/b", "bee");
  }
  TvcHome home_;
};

// The job's error lines go to standard error; standard output keeps the header, the
// statistics and the result. Without console output ("--no_ui") and without a main log the
// errors still reach standard error.
TEST_F(CmdlineErrors, JobErrorsGoToStandardError) {
  const std::string missing = home_ / "nosuch";
  const std::string errorLine = "FindFirstFileEx(No such file or directory2) : " + missing;
  struct Case {
    std::vector<std::string> args;
    bool console;  // header and result on standard output
  };
  const Case cases[] = {
      {{missing, "--to=" + (home_ / "m/")}, true},
      {{"--no_ui", missing, "--to=" + (home_ / "m/")}, false},
      {{"--log=false", missing, "--to=" + (home_ / "m/")}, true},
      {{"--no_ui", "--log=false", missing, "--to=" + (home_ / "m/")}, false},
  };
  for (const Case& c : cases) {
    RunResult r = home_.Run(c.args);
    EXPECT_EQ(r.status, 255) << Joined(c.args);
    EXPECT_TRUE(Has(r.err, errorLine + "\n")) << Joined(c.args) << "\nstderr:\n" << r.err;
    EXPECT_FALSE(Has(r.out, "FindFirstFileEx")) << Joined(c.args) << "\nstdout:\n" << r.out;
    if (c.console) {
      EXPECT_TRUE(Has(r.out, "<Source>  " + missing + "\n")) << r.out;
      EXPECT_TRUE(Has(r.out, "Result : (ErrFiles : 0 / ErrDirs : 1)")) << r.out;
    } else {
      EXPECT_EQ(r.out, "") << Joined(c.args);
    }
  }
  // A job the engine refuses: "Initialize Error" and its reason on standard error as well.
  RunResult same = home_.Run({"--cmd=move", home_ / "src", "--to=" + (home_ / "src/d/")});
  EXPECT_EQ(same.status, 255);
  EXPECT_TRUE(Has(same.err, "Initialize Error")) << same.err;
  EXPECT_FALSE(Has(same.out, "Initialize Error")) << same.out;
}

// Every bad option value, and an argument that looks like a short option, is refused before
// anything is printed or created; the message names the option, the value and what is
// allowed.
TEST_F(CmdlineErrors, BadValuesAreRefusedFirst) {
  const std::string dst = home_ / "dst";
  struct Case {
    std::vector<std::string> args;  // the sources and "--to=" follow
    std::string err;                // the whole standard error
  };
  const Case cases[] = {
      {{"--speed=fast"},
       "tvc: Option error: --speed: \"fast\" is not allowed; use full, autoslow, suspend or 1 "
       "(slowest) to 9\n"},
      {{"--speed=0"},
       "tvc: Option error: --speed: \"0\" is not allowed; use full, autoslow, suspend or 1 "
       "(slowest) to 9\n"},
      {{"--speed=12"},
       "tvc: Option error: --speed: \"12\" is not allowed; use full, autoslow, suspend or 1 "
       "(slowest) to 9\n"},
      {{"--verify=maybe"},
       "tvc: Option error: --verify: \"maybe\" is not allowed; use on, off, true, false, yes, "
       "no, 1 or 0\n"},
      {{"--acl=sure"},
       "tvc: Option error: --acl: \"sure\" is not allowed; use on, off, true, false, yes, no, 1 "
       "or 0\n"},
      {{"--no_ui=maybe"},
       "tvc: Option error: --no_ui: \"maybe\" is not allowed; use on, off, true, false, yes, "
       "no, 1 or 0\n"},
      {{"--bufsize=lots"},
       "tvc: Option error: --bufsize: \"lots\" is not allowed; use a whole number of MiB from 1 "
       "to 1024\n"},
      {{"--bufsize=0"},
       "tvc: Option error: --bufsize: \"0\" is not allowed; use a whole number of MiB from 1 to "
       "1024\n"},
      {{"--bufsize=2000"},
       "tvc: Option error: --bufsize: \"2000\" is not allowed; use a whole number of MiB from 1 "
       "to 1024\n"},
      // a size the job's I/O does not fit: said before the job's header, not by the engine
      {{"--bufsize=1"},
       "tvc: Option error: --bufsize: a main buffer of 1 MiB does not fit this job; use 17 to "
       "1024\n"},
      {{"--disk_mode=other"},
       "tvc: Option error: --disk_mode: \"other\" is not allowed; use same, diff or auto\n"},
      {{"--dlsvt=sometimes"},
       "tvc: Option error: --dlsvt: \"sometimes\" is not allowed; use none, auto or always\n"},
      {{"--time_allow=soon"},
       "tvc: Option error: --time_allow: \"soon\" is not allowed; use a number of "
       "milliseconds\n"},
      {{"--force_start=x"},
       "tvc: Option error: --force_start: \"x\" is not allowed; use on, off, true, false, yes, "
       "no, 1 or 0\n"},
      {{"--linkdest=maybe"},
       "tvc: Option error: --linkdest: \"maybe\" is not allowed; use on, off, 1, 0 or a link "
       "table size of 300000 or more\n"},
      // the valid commands are listed, the nearest first
      {{"--cmd=synk"},
       "tvc: Illegal Command: --cmd=synk is not recognized.\nDid you mean --cmd=sync? "
       "Commands: noexist_only, diff, update, force_copy, exist_diff, exist_update, sync, "
       "sync_update, move, move_noexist, delete, verify, verify_read, verify_check.\n"},
      // "-v" is no option of this program: it is not taken as a source path
      {{"-v"},
       "tvc: Illegal Command: -v is not recognized.\nOptions are written --name or "
       "--name=value; a path that starts with '-' is written ./-v (or after a lone --).\n"},
      {{"-"},
       "tvc: Illegal Command: - is not recognized.\nOptions are written --name or "
       "--name=value; a path that starts with '-' is written ./- (or after a lone --).\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(home_ / "src");
    args.push_back("--to=" + dst + "/");
    RunResult r = home_.Run(args);
    EXPECT_EQ(r.status, 255) << Joined(args);
    EXPECT_EQ(r.err, c.err) << Joined(args);
    EXPECT_EQ(r.out, "") << Joined(args);
    EXPECT_FALSE(Exists(dst)) << Joined(args) << ": nothing may be created";
  }
  // A "-v" among the sources is refused as well; after a lone "--" it is a path.
  RunResult after = home_.Run({home_ / "src", "-v", "--to=" + dst});
  EXPECT_EQ(after.status, 255);
  EXPECT_TRUE(Has(after.err, "-v is not recognized.")) << after.err;
  WriteFile(home_ / "-v/c.txt", "dash");
  RunResult dashed = home_.Run({"--to=" + dst + "/", "--", "-v"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(ReadFile(dst + "/-v/c.txt"), "dash");
  // The values the messages offer are taken.
  for (const char* ok : {"--speed=3", "--speed=full", "--verify=yes", "--acl=0", "--bufsize=64",
                         "--disk_mode=auto", "--no_ui=1", "--force_start=2"}) {
    RunResult r = home_.Run({ok, home_ / "src", "--to=" + (home_ / "ok/")});
    EXPECT_EQ(r.status, 0) << ok << ": " << r.err;
    EXPECT_EQ(ReadFile(home_ / "ok/src/a.txt"), "hello") << ok;
  }
}

// The refusals of a malformed command line say what is wrong.
TEST_F(CmdlineErrors, MessagesSayWhatIsWrong) {
  const std::string src = home_ / "src";
  const std::string to = "--to=" + (home_ / "m/");
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the start of standard error
  };
  const Case cases[] = {
      {{src, "--to", home_ / "m/"},
       "tvc: Too few/many argument: the destination is written --to=DIR, with '=' and in one "
       "argument.\n"},
      {{src, "--verify", to},
       "tvc: Too few/many argument: the option --verify comes after a source path; options go "
       "before the sources (only --to=DIR follows them).\n"},
      {{src, to, home_ / "other"},
       "tvc: Too few/many argument: nothing may follow the destination " + to + ", but " +
           (home_ / "other") + " does; sources go before --to=, options before the sources.\n"},
      {{"--cmd", "sync", src, to},
       "tvc: Illegal Command: --cmd is not recognized.\n--cmd takes its value after '=', in the "
       "same argument: --cmd=NAME.\n"},
      {{"--exlude=*.o", src, to},
       "tvc: Illegal Command: --exlude=*.o is not recognized.\nDid you mean --exclude?\n"},
      {{"--verfy", src, to},
       "tvc: Illegal Command: --verfy is not recognized.\nDid you mean --verify?\n"},
      // nothing close: no guess
      {{"--bogus", src, to}, "tvc: Illegal Command: --bogus is not recognized.\n\n"},
      {{src}, "tvc: No destination given: add --to=DIR after the source paths.\nUsage: tvc\n"},
      {{"--acl"}, "tvc: No source path given.\nUsage: tvc\n"},
  };
  for (const Case& c : cases) {
    RunResult r = home_.Run(c.args);
    EXPECT_EQ(r.status, 255) << Joined(c.args);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << Joined(c.args);
    EXPECT_EQ(r.out, "") << Joined(c.args);
    EXPECT_FALSE(Exists(home_ / "m")) << Joined(c.args);
  }
}

// "--result_json=FILE" is written in every case the file name was read: a refused command
// line, a job the engine refuses, a run that does nothing, a job that ran.
TEST_F(CmdlineErrors, ResultJsonInEveryCase) {
  const std::string json = home_ / "r.json";
  const std::string src = home_ / "src";
  struct Case {
    std::vector<std::string> args;  // "--result_json=" comes first
    int status;
    bool started;
    std::string reason;  // the start of "reason"
  };
  const Case cases[] = {
      {{"--speed=fast", src, "--to=" + (home_ / "m/")}, 255, false, "Option error: --speed:"},
      // the file is known although the refused option comes before it
      {{"--bogus", src}, 255, false, "Illegal Command: --bogus is not recognized."},
      {{src}, 255, false, "No destination given"},
      {{src, "--verify", "--to=" + (home_ / "m/")}, 255, false, "Too few/many argument:"},
      {{"--ini=a/b", "--version"}, 255, false, "msg: --ini= option can't contain dirname."},
      {{"--cmd=move", src, "--to=" + src + "/d/"}, 255, false, "Initialize Error"},
      {{"--no_exec", src, "--to=" + (home_ / "m/")}, 0, false, "--no_exec:"},
      {{src, "--to=" + (home_ / "m/")}, 0, true, ""},
  };
  for (const Case& c : cases) {
    fs::remove(json);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--result_json=" + json);
    if (c.args[0] == "--bogus") std::swap(args[0], args[1]);
    RunResult r = home_.Run(args);
    EXPECT_EQ(r.status, c.status) << Joined(args) << "\n" << r.err;
    ASSERT_TRUE(Exists(json)) << Joined(args);
    nlohmann::json j = nlohmann::json::parse(ReadFile(json));
    EXPECT_EQ(j["exitStatus"], c.status) << Joined(args);
    EXPECT_EQ(j["succeeded"], c.status == 0) << Joined(args);
    EXPECT_EQ(j["started"], c.started) << Joined(args);
    const std::string reason = j["reason"].get<std::string>();
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << Joined(args) << "\n" << reason;
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "");
    }
    EXPECT_FALSE(Has(reason, "Usage:")) << reason;
  }
}

// "--speed=suspend" says on the console that the job waits and how to go on: SIGUSR1 resumes
// it at full speed, Ctrl+C (SIGINT) stops it with nothing lost.
TEST_F(CmdlineErrors, SuspendedJobSaysHowToGoOn) {
  WriteFile(home_ / "src/big", std::string(4 << 20, 'x'));
  for (int sig : {SIGUSR1, SIGINT}) {
    const std::string dst = home_ / ("dst" + std::to_string(sig));
    unlink(home_.ErrPath().c_str());  // no notice of the run before
    pid_t pid = home_.Start({"--speed=suspend", home_ / "src", "--to=" + dst + "/"});
    ASSERT_TRUE(WaitForErr(home_, "The job is suspended")) << ReadFile(home_.ErrPath());
    std::string err = ReadFile(home_.ErrPath());
    EXPECT_TRUE(Has(err,
                    "tvc: The job is suspended (--speed=suspend). To go on at full speed: "
                    "kill -USR1 " +
                        std::to_string(pid) + "; to stop it: Ctrl+C.\n"))
        << err;
    kill(pid, sig);
    RunResult r = home_.Wait(pid);
    if (sig == SIGUSR1) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(Has(r.err, "tvc: Resumed at full speed.\n")) << r.err;
      EXPECT_EQ(Tree(dst + "/src"), Tree(home_ / "src"));
    } else {
      EXPECT_EQ(r.status, 255) << r.err;
      EXPECT_TRUE(Has(r.out, "Result : ")) << r.out;
      EXPECT_EQ(Tree(home_ / "src").size(), 4u) << "the sources stay";
    }
  }
}

// Ctrl+C in the middle of a file: every counted error has its line on standard error (and in
// the file log), so that the count and the names agree.
TEST_F(CmdlineErrors, EveryCountedErrorIsNamed) {
  for (int i = 0; i < 4; ++i)
    WriteFile(home_ / ("src/big" + std::to_string(i)), std::string(8 << 20, 'y'));
  // The slowest speed keeps the copy going until the signal comes.
  pid_t pid = home_.Start({"--speed=1", "--filelog", home_ / "src", "--to=" + (home_ / "dst/")});
  for (int i = 0; i < 3000 && !Exists(home_ / "dst/src"); ++i) usleep(10000);
  usleep(300000);
  kill(pid, SIGINT);
  RunResult r = home_.Wait(pid);
  std::smatch m;
  const std::regex kCounts(R"(ErrFiles : (\d+) / ErrDirs : (\d+))");
  ASSERT_TRUE(std::regex_search(r.out, m, kCounts)) << r.out;
  const int counted = std::stoi(m[1]) + std::stoi(m[2]);
  int named = 0;
  const std::regex kNamed(" : " + home_.path() + "/[^\n]+\n");
  for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), kNamed);
       it != std::sregex_iterator(); ++it)
    ++named;
  EXPECT_EQ(named, counted) << r.err << r.out;
}

// The destination rule, as the README and the manual page show it: with a trailing '/' on
// --to= the sources themselves go into the destination, without it their contents; a sync
// removes what the sources do not have, and says how much in words first.
TEST_F(CmdlineErrors, DestinationRuleTable) {
  WriteFile(home_ / "two/c.txt", "sea");
  struct Case {
    std::vector<std::string> sources;
    bool slash;
    const char* cmd;
    std::map<std::string, std::string> tree;  // the destination afterwards
  };
  const std::map<std::string, std::string> itself = {
      {"src", "<dir>"}, {"src/a.txt", "hello"}, {"src/d", "<dir>"}, {"src/d/b", "bee"}};
  const std::map<std::string, std::string> contents = {
      {"a.txt", "hello"}, {"d", "<dir>"}, {"d/b", "bee"}};
  auto with = [](std::map<std::string, std::string> m,
                 const std::map<std::string, std::string>& more) {
    m.insert(more.begin(), more.end());
    return m;
  };
  const std::map<std::string, std::string> old = {{"old.txt", "old"}};
  const std::map<std::string, std::string> two = {{"two", "<dir>"}, {"two/c.txt", "sea"}};
  const Case cases[] = {
      // one source: with '/' the directory itself, and a sync makes only it equal
      {{"src"}, true, "diff", with(itself, old)},
      {{"src"}, true, "sync", with(itself, old)},
      // without '/' its contents, and a sync removes whatever else the destination holds
      {{"src"}, false, "diff", with(contents, old)},
      {{"src"}, false, "sync", contents},
      // two sources: each goes in as itself, with or without '/'
      {{"src", "two"}, true, "diff", with(with(itself, two), old)},
      {{"src", "two"}, true, "sync", with(with(itself, two), old)},
      {{"src", "two"}, false, "diff", with(with(itself, two), old)},
      {{"src", "two"}, false, "sync", with(with(itself, two), old)},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dst = home_ / ("t" + std::to_string(++n));
    WriteFile(dst + "/old.txt", "old");
    std::vector<std::string> args = {std::string("--cmd=") + c.cmd};
    for (const std::string& s : c.sources) args.push_back(home_ / s);
    args.push_back("--to=" + dst + (c.slash ? "/" : ""));
    RunResult r = home_.Run(args);
    EXPECT_EQ(r.status, 0) << Joined(args) << "\n" << r.err;
    EXPECT_EQ(Tree(dst), c.tree) << Joined(args);
  }
}

// A sync's result block starts with what it removed from the destination, in words, and the
// JSON result counts it where a reader looks first.
TEST_F(CmdlineErrors, SyncSaysWhatItRemoved) {
  const std::string dst = home_ / "dst";
  WriteFile(dst + "/a.txt", "hello");
  WriteFile(dst + "/extra1", "12345");
  WriteFile(dst + "/gone/extra2", "67");
  const std::string json = home_ / "r.json";
  RunResult r = home_.Run({"--cmd=sync", "--result_json=" + json, home_ / "src", "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out,
                  "\nRemoved from the destination (not in the source): 2 files and 1 "
                  "directory, 7 bytes.\n"))
      << r.out;
  EXPECT_LT(r.out.find("Removed from the destination"), r.out.find("TotalRead"));
  nlohmann::json j = nlohmann::json::parse(ReadFile(json));
  EXPECT_EQ(j["removedFromDestination"],
            nlohmann::json({{"files", 2}, {"directories", 1}, {"bytes", 7}}));
  // A copy that removes nothing says nothing of the kind.
  RunResult copy = home_.Run({home_ / "src", "--to=" + dst});
  EXPECT_FALSE(Has(copy.out, "Removed")) << copy.out;
}

}  // namespace
}  // namespace tvc::testing
