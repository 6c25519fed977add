// Finish actions after real jobs: which steps run for each condition bit after a clean job and
// after a job with errors, their order, commands without a shell, the grace countdown of a
// power action and its cancellation. Sound player, commands and power commands all point at a
// recording script in the test's directory: no real sound, power action or shell command runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/e2e/tvc_home.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

class FinishActionE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // rec.sh NAME ARGS...: appends "NAME [arg][arg]" to rec.log.
    rec_ = home_ / "bin/rec.sh";
    WriteFile(rec_,
              "#!/bin/sh\nn=$1; shift\nline=$n\nfor a in \"$@\"; do line=\"$line [$a]\"; "
              "done\necho \"$line\" >> \"" +
                  (home_ / "rec.log") + "\"\n");
    chmod(rec_.c_str(), 0755);
    // slow.sh NAME: records NAME after a second.
    WriteFile(home_ / "bin/slow.sh", "#!/bin/sh\nsleep 1\n\"" + rec_ + "\" \"$@\"\n");
    chmod((home_ / "bin/slow.sh").c_str(), 0755);
    WriteFile(home_ / "src/f.txt", "data");
  }

  // A settings file whose sound player and power commands are the recorder, with the four
  // built-in actions followed by `actions` (sections "finaction_4" on).
  void WriteIni(const std::vector<std::string>& actions, const std::string& mainExtra = {}) {
    std::string ini = "[main]\r\nini_version=2\r\nsound_player=\"" + rec_ +
                      " sound\"\r\nstandby_cmd=\"" + rec_ + " standby\"\r\nhibernate_cmd=\"" +
                      rec_ + " hibernate\"\r\nshutdown_cmd=\"" + rec_ + " shutdown\"\r\n" +
                      mainExtra;
    const char* builtIns[] = {"Normal", "Standby", "Hibernate", "Shutdown"};
    const int flags[] = {0x1, 0x41, 0x81, 0x101};
    for (int i = 0; i < 4; ++i) {
      ini += "[finaction_" + std::to_string(i) + "]\r\ntitle=\"" + builtIns[i] + "\"\r\nflags=\"" +
             std::to_string(flags[i]) + "\"\r\nshutdown_time=\"" + (i ? "60" : "-1") + "\"\r\n";
    }
    for (size_t i = 0; i < actions.size(); ++i)
      ini += "[finaction_" + std::to_string(i + 4) + "]\r\n" + actions[i];
    WriteFile(home_ / "home/config/tvc/Tarvo2.ini", ini);
  }

  // An action section body.
  static std::string Action(const std::string& title, const std::string& sound,
                            const std::string& cmd, int grace, int flags) {
    return "title=\"" + title + "\"\r\nsound=\"" + sound + "\"\r\ncmd=\"" + cmd +
           "\"\r\nshutdown_time=\"" + std::to_string(grace) + "\"\r\nflags=\"" +
           std::to_string(flags) + "\"\r\n";
  }

  // Another instance registered in the run table by tests/tools/run_table_peer with the
  // drive mask `maskHex` (every drive: "ffffffffffffffff"); it obeys the lines sent to it.
  struct Peer {
    pid_t pid = -1;
    int in = -1;
    FILE* out = nullptr;
    std::string firstLine;
    void Send(const std::string& text) const {
      ASSERT_EQ(write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string ReadLine() const {
      char line[128] = {};
      return fgets(line, sizeof line, out) ? line : "";
    }
    void Stop() {
      Send("exit\n");
      close(in);
      fclose(out);
      waitpid(pid, nullptr, 0);
    }
  };
  Peer StartPeer(const char* maskHex) {
    std::string shm, runDir;
    for (const std::string& e : home_.Env()) {
      if (e.rfind("TVC_SHM_NAME=", 0) == 0) shm = e.substr(13);
      if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) runDir = e.substr(16) + "/tvc";
    }
    // A private table keeps its lock files in a directory of its own name (ShareInfo), where
    // the program looks for the peer's liveness lock.
    runDir += shm;
    fs::create_directories(runDir);
    int toPeer[2], fromPeer[2];
    Peer p;
    if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) return p;
    std::string exe = fs::path(TVC_BINARY_PATH).parent_path() / "tools" / "run_table_peer";
    p.pid = fork();
    if (p.pid == 0) {
      dup2(toPeer[0], 0);
      dup2(fromPeer[1], 1);
      close(toPeer[1]);  // else the peer never sees the end of its input
      close(fromPeer[0]);
      execl(exe.c_str(), exe.c_str(), shm.c_str(), runDir.c_str(), maskHex, "50", "0", "0", "once",
            nullptr);
      _exit(127);
    }
    close(toPeer[0]);
    close(fromPeer[1]);
    p.in = toPeer[1];
    p.out = fdopen(fromPeer[0], "r");
    p.firstLine = p.ReadLine();
    return p;
  }

  // A job that copies cleanly, or one with an error (a source that does not exist).
  std::vector<std::string> JobArgs(bool withErrors) {
    fs::remove_all(home_ / "dst");
    return {withErrors ? home_ / "missing" : home_ / "src", "--to=" + (home_ / "dst/")};
  }

  // The lines recorded so far; the log starts empty again.
  std::vector<std::string> TakeRecorded() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(home_ / "rec.log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    fs::remove(home_ / "rec.log");
    return lines;
  }

  // Waits (up to 10 s) until the recorder holds `n` lines.
  void WaitForLines(size_t n) {
    for (int i = 0; i < 1000; ++i) {
      std::istringstream in(ReadFile(home_ / "rec.log"));
      size_t count = 0;
      for (std::string l; std::getline(in, l);) ++count;
      if (count >= n) return;
      usleep(10000);
    }
  }

  TvcHome home_;
  std::string rec_;
};

using Lines = std::vector<std::string>;

// Every condition bit, after a clean job and after a job with errors. "--force_close" makes
// the program wait for the sound, and commands are waited for (0x10), so everything started
// has been recorded when the program returns.
TEST_F(FinishActionE2E, ConditionBits) {
  const std::string cmd = rec_ + " cmd";
  struct Case {
    const char* title;
    std::string action;
    Lines clean, withErrors;
  } cases[] = {
      // the built-in "Normal" does nothing
      {"Normal", "", {}, {}},
      // sound always, or only after errors (0x2)
      {"Sound", Action("Sound", "/snd.wav", "", -1, 0), {"sound [/snd.wav]"}, {"sound [/snd.wav]"}},
      {"SoundErr", Action("SoundErr", "/snd.wav", "", -1, 0x2), {}, {"sound [/snd.wav]"}},
      // commands always, only after errors (0x4), only without errors (0x200)
      {"Cmd", Action("Cmd", "", cmd, -1, 0x10), {"cmd"}, {"cmd"}},
      {"CmdErr", Action("CmdErr", "", cmd, -1, 0x10 | 0x4), {}, {"cmd"}},
      {"CmdOk", Action("CmdOk", "", cmd, -1, 0x10 | 0x200), {"cmd"}, {}},
      // power actions with no grace time; 0x8 skips them after errors; -1 means none
      {"Standby", Action("Standby0", "", "", 0, 0x40), {"standby"}, {"standby"}},
      {"Hibernate", Action("Hibernate0", "", "", 0, 0x80 | 0x8), {"hibernate"}, {}},
      {"Shutdown", Action("Shutdown0", "", "", 0, 0x100), {"shutdown"}, {"shutdown"}},
      {"NoGrace", Action("NoGrace", "", "", -1, 0x100), {}, {}},
      // all steps run in order: sound, commands, power (standby wins over shutdown)
      {"All",
       Action("All", "/a.wav", cmd + " 1; " + cmd + " 2", 0, 0x10 | 0x40 | 0x100),
       {"sound [/a.wav]", "cmd [1]", "cmd [2]", "standby"},
       {"sound [/a.wav]", "cmd [1]", "cmd [2]", "standby"}},
  };
  std::vector<std::string> actions;
  for (const Case& c : cases)
    if (!c.action.empty()) actions.push_back(c.action);
  WriteIni(actions);
  for (const Case& c : cases) {
    std::string title = c.action.empty() ? c.title : c.action.substr(7, c.action.find('"', 7) - 7);
    for (bool errors : {false, true}) {
      std::vector<std::string> args = {"--force_close", "--postproc=" + title};
      for (const std::string& a : JobArgs(errors)) args.push_back(a);
      RunResult r = home_.Run(args);
      EXPECT_EQ(r.status, errors ? 255 : 0) << title << r.err;
      EXPECT_EQ(TakeRecorded(), errors ? c.withErrors : c.clean)
          << title << (errors ? " with errors" : " clean") << "\n"
          << r.err;
    }
  }
}

// Arguments with ';', quotes and "$(...)" reach the program unchanged: no shell runs them.
TEST_F(FinishActionE2E, CommandsRunWithoutShell) {
  std::string pwned = home_ / "pwned";
  WriteIni({Action(
      "Args", "",
      rec_ + " args \"a;b\" '$(id)' $(touch " + pwned + ") \"x y\" `id`; " + rec_ + " second", -1,
      0x10)});
  std::vector<std::string> args = {"--postproc=Args"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  RunResult r = home_.Run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TakeRecorded(),
            Lines({"args [a;b] ['$(id)'] [$(touch] [" + pwned + ")] [x y] [`id`]", "second"}));
  EXPECT_FALSE(fs::exists(pwned));
}

// With 0x10 the second command starts only after the first has ended; without it both are
// started at once and the quick one is recorded first.
TEST_F(FinishActionE2E, WaitForEachCommand) {
  std::string slow = home_ / "bin/slow.sh";
  WriteIni({Action("Wait", "", slow + " first; " + rec_ + " second", -1, 0x10),
            Action("NoWait", "", slow + " first; " + rec_ + " second", -1, 0)});
  for (const char* title : {"Wait", "NoWait"}) {
    std::vector<std::string> args = {std::string("--postproc=") + title};
    for (const std::string& a : JobArgs(false)) args.push_back(a);
    RunResult r = home_.Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    WaitForLines(2);
    Lines want = std::string(title) == "Wait" ? Lines{"first", "second"} : Lines{"second", "first"};
    EXPECT_EQ(TakeRecorded(), want) << title;
  }
}

// The sound is played to its end before the program returns only when it closes right away:
// "--force_close" always, "--auto_close" after a job without errors. Otherwise the player
// goes on alone and records a second later.
TEST_F(FinishActionE2E, SoundWaitFollowsAutoClose) {
  std::string ini = "sound_player=\"" + (home_ / "bin/slow.sh") + " sound\"\r\n";
  WriteIni({Action("Snd", "/s.wav", "", -1, 0)}, ini);
  struct Case {
    const char* what;
    const char* option;
    bool withErrors;
    bool heardAtExit;
  } cases[] = {
      {"--force_close, job with errors", "--force_close", true, true},
      {"--auto_close, clean job", "--auto_close", false, true},
      {"--auto_close, job with errors", "--auto_close", true, false},
      {"neither", "--no_confirm_del", false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.option, "--postproc=Snd"};
    for (const std::string& a : JobArgs(c.withErrors)) args.push_back(a);
    RunResult r = home_.Run(args);
    EXPECT_EQ(r.status, c.withErrors ? 255 : 0) << c.what;
    EXPECT_EQ(fs::exists(home_ / "rec.log"), c.heardAtExit) << c.what;
    WaitForLines(1);
    EXPECT_EQ(TakeRecorded(), Lines({"sound [/s.wav]"})) << c.what;
  }
}

// Programs that cannot start or that fail are reported; the job's status does not change.
TEST_F(FinishActionE2E, FailuresAreReported) {
  WriteIni({Action("Missing", "", "tvc-no-such-program arg", -1, 0x10),
            Action("Power", "", "", 0, 0x40)},
           "");
  std::vector<std::string> args = {"--postproc=Missing"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  RunResult r = home_.Run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("tvc: Finish action: can't start the command tvc-no-such-program "
                       "(No such file or directory2)\n"),
            std::string::npos)
      << r.err;

  // A power command that fails (the settings are rewritten with "false" as standby command).
  std::string ini = ReadFile(home_ / "home/config/tvc/Tarvo2.ini");
  ini.replace(ini.find("standby_cmd=\""), std::string("standby_cmd=\"").size(),
              "standby_cmd=\"false\"\r\nold_standby=\"");
  WriteFile(home_ / "home/config/tvc/Tarvo2.ini", ini);
  args[0] = "--postproc=Power";
  RunResult p = home_.Run(args);
  EXPECT_EQ(p.status, 0);
  EXPECT_NE(p.err.find("tvc: Finish action: the power command ended with status 1\n"),
            std::string::npos)
      << p.err;
  EXPECT_EQ(TakeRecorded(), Lines());
}

// A job cancelled by the user runs no finish action.
// A listing only shows what a job would do: no finish action follows it. The verify command,
// a listing by nature, keeps its action; so does the real job afterwards.
TEST_F(FinishActionE2E, ListingRunsNoAction) {
  WriteIni({Action("Cmd", "", rec_ + " cmd", -1, 0x10)});
  std::vector<std::string> args = {"--postproc=Cmd", "--listing"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  RunResult r = home_.Run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("---- Listing Done ----"), std::string::npos) << r.out;
  EXPECT_EQ(TakeRecorded(), Lines());
  EXPECT_FALSE(fs::exists(home_ / "dst"));

  args = {"--postproc=Cmd", "--cmd=verify"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  r = home_.Run(args);
  EXPECT_EQ(TakeRecorded(), Lines({"cmd"})) << r.out;
  args = {"--postproc=Cmd"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  r = home_.Run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TakeRecorded(), Lines({"cmd"}));
}

TEST_F(FinishActionE2E, CancelledJobRunsNoAction) {
  WriteIni({Action("Cmd", "", rec_ + " cmd", -1, 0x10)});
  // Enough data that the job cannot end in the moment between its start and the suspension.
  WriteFile(home_ / "src/big", std::string(64 << 20, 'x'));
  std::vector<std::string> args = {"--postproc=Cmd", "--speed=suspend"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  pid_t pid = home_.Start(args);
  // The job has been launched (and the signal watcher long installed) once its file log
  // exists; the engine then stays suspended.
  std::string logDir = home_.StateDir() + "/Log";
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(logDir) && !fs::is_empty(logDir)) break;
    usleep(10000);
  }
  kill(pid, SIGINT);
  RunResult r = home_.Wait(pid);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_EQ(TakeRecorded(), Lines());
}

// The grace countdown counts down once a second on standard error, then the power command
// runs.
TEST_F(FinishActionE2E, CountdownThenPower) {
  WriteIni({Action("Soon", "", "", 2, 0x100)});
  std::vector<std::string> args = {"--postproc=Soon"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  RunResult r = home_.Run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Shutting down (Auto executing will be done in  2sec)\n"
                       "Shutting down (Auto executing will be done in  1sec)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(TakeRecorded(), Lines({"shutdown"}));
}

// Ctrl+C during the countdown skips the power action; the job keeps its status.
TEST_F(FinishActionE2E, CountdownCancelled) {
  WriteIni({Action("Later", "", "", 60, 0x40)});
  std::vector<std::string> args = {"--postproc=Later"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  pid_t pid = home_.Start(args);
  for (int i = 0; i < 1000; ++i) {
    if (ReadFile(home_.ErrPath()).find("Entering standby mode.") != std::string::npos) break;
    usleep(10000);
  }
  kill(pid, SIGINT);
  RunResult r = home_.Wait(pid);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Entering standby mode. (Auto executing will be done in 60sec)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(TakeRecorded(), Lines());
}

// While another instance is registered in the run table, the countdown starts again and says
// that it waits; once that instance is gone, it runs out and the power command runs.
TEST_F(FinishActionE2E, CountdownWaitsForOtherInstance) {
  // The other instance: registered as running, with no drive in common with the job.
  Peer peer = StartPeer("0");
  ASSERT_EQ(peer.firstLine.rfind("RUN ", 0), 0u) << peer.firstLine;

  WriteIni({Action("Soon", "", "", 1, 0x40)});
  std::vector<std::string> args = {"--postproc=Soon"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  pid_t pid = home_.Start(args);
  const std::string waiting = "Entering standby mode. (Waiting for another running Tarvo...)\n";
  size_t seen = 0;
  for (int i = 0; i < 1000 && seen < 2; ++i) {  // two looks at the table while it runs
    std::string err = ReadFile(home_.ErrPath());
    seen = 0;
    for (size_t p = err.find(waiting); p != std::string::npos; p = err.find(waiting, p + 1)) ++seen;
    usleep(10000);
  }
  EXPECT_GE(seen, 2u);
  EXPECT_EQ(TakeRecorded(), Lines());  // nothing while the other instance runs
  peer.Send("release\n");
  RunResult r = home_.Wait(pid);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TakeRecorded(), Lines({"standby"}));
  peer.Stop();
}

// Ctrl+C while the job waits for a run slot (another instance runs on every drive): the job
// says it was cancelled, copies nothing, runs no finish action and fails.
TEST_F(FinishActionE2E, CancelledWhileWaitingForSlot) {
  Peer peer = StartPeer("ffffffffffffffff");
  ASSERT_EQ(peer.firstLine.rfind("RUN ", 0), 0u) << peer.firstLine;
  WriteIni({Action("Cmd", "", rec_ + " cmd", -1, 0x10)});
  std::vector<std::string> args = {"--postproc=Cmd"};
  for (const std::string& a : JobArgs(false)) args.push_back(a);
  pid_t pid = home_.Start(args);
  bool waiting = false;
  for (int i = 0; i < 1000 && !waiting; ++i) {
    waiting = ReadFile(home_.ErrPath()).find("Waiting for other tarvo...") != std::string::npos;
    if (!waiting) usleep(10000);
  }
  ASSERT_TRUE(waiting) << ReadFile(home_.ErrPath());
  kill(pid, SIGINT);
  RunResult r = home_.Wait(pid);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.out.find("---- Cancelled. ----"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(home_ / "dst/f.txt"));
  EXPECT_EQ(TakeRecorded(), Lines());
  peer.Stop();
}

}  // namespace
}  // namespace tvc::testing
