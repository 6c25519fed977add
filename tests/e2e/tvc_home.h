// Runs the real tvc binary for the end-to-end tests: a private home per test ($HOME and the
// XDG directories below one temporary directory) and a private run table, both removed with
// it; a chosen I/O back-end, working directory and environment; an optional wrapper command
// (to run as an unprivileged user); in the foreground, or started in the background so that a
// test can signal the running job. Standard output, standard error and the exit status are
// collected.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/helpers/temp_dir.h"

namespace tvc::testing {

struct RunResult {
  int status = -1;  // exit status 0..255; 256 + signal number when killed by a signal
  std::string out, err;
  bool hung = false;  // RunWithin killed it at its time limit
};

struct RunOptions {
  std::string cwd;                   // working directory; the test directory when empty
  std::vector<std::string> env;      // "NAME=value" entries that add to or replace the defaults
  std::string io = "uring";          // TVC_IO: the I/O back-end
  std::vector<std::string> wrapper;  // a command the program runs under (argv prefix)
};

class TvcHome {
 public:
  // The test directory is created below `parent`, a disk-backed file system by default (direct
  // I/O means nothing on tmpfs), and may be entered by other users (the wrapper may drop
  // privileges).
  explicit TvcHome(const std::string& parent = "/var/tmp") : dir_(parent) {
    static int counter = 0;
    shm_ = "/tvc-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    chmod(dir_.path().c_str(), 0755);
  }
  ~TvcHome() {
    shm_unlink(shm_.c_str());
    unlink(OutPath().c_str());
    unlink(ErrPath().c_str());
  }
  TvcHome(const TvcHome&) = delete;
  TvcHome& operator=(const TvcHome&) = delete;

  // The test directory: sources and destinations go below it, and it is the working directory.
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // $HOME, and where the program keeps its settings and its logs.
  std::string Home() const { return dir_ / "home"; }
  std::string ConfigDir() const { return Home() + "/config/tvc"; }
  std::string IniPath() const { return ConfigDir() + "/Tarvo2.ini"; }
  std::string StateDir() const { return Home() + "/state/tvc"; }

  // Runs tvc with `args` and waits for it.
  RunResult Run(const std::vector<std::string>& args, const RunOptions& opt = {}) const {
    return Wait(Start(args, opt));
  }
  // Starts tvc with `args` without waiting; Wait collects it.
  pid_t Start(const std::vector<std::string>& args, const RunOptions& opt = {}) const {
    std::vector<std::string> argv = opt.wrapper;
    argv.push_back(TVC_BINARY_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = Environment(opt);
    std::string cwd = opt.cwd.empty() ? path() : opt.cwd;
    std::string outPath = OutPath(), errPath = ErrPath();
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(122);
      std::vector<char*> cargv, cenv;
      for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
      cargv.push_back(nullptr);
      for (auto& v : env) cenv.push_back(const_cast<char*>(v.c_str()));
      cenv.push_back(nullptr);
      if (chdir(cwd.c_str()) != 0) _exit(120);
      execvpe(cargv[0], cargv.data(), cenv.data());
      _exit(121);
    }
    return pid;
  }
  // The environment a run gets: the private home, run table and I/O back-end, then opt.env.
  std::vector<std::string> Env(const RunOptions& opt = {}) const { return Environment(opt); }

  // Runs tvc and waits at most `seconds` for it: a run still going then is killed (SIGKILL) and
  // reported as hung, so that a test of something that could block fails instead of hanging.
  RunResult RunWithin(int seconds, const std::vector<std::string>& args,
                      const RunOptions& opt = {}) const {
    pid_t pid = Start(args, opt);
    for (int waited = 0; waited < seconds * 100; ++waited) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) return Collect(st);
      usleep(10000);
    }
    kill(pid, SIGKILL);
    RunResult r = Wait(pid);
    r.hung = true;
    return r;
  }

  RunResult Wait(pid_t pid) const {
    int st = 0;
    waitpid(pid, &st, 0);
    return Collect(st);
  }

  // The result of a run that ended with the wait status `st`.
  RunResult Collect(int st) const {
    RunResult r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 256 + WTERMSIG(st);
    r.out = ReadFile(OutPath());
    r.err = ReadFile(ErrPath());
    return r;
  }

  // Where a run's standard output and error go (read them while a started run is going on).
  // They live beside the test directory, so that no test ever lists or copies them.
  std::string OutPath() const { return path() + ".out"; }
  std::string ErrPath() const { return path() + ".err"; }

 private:
  std::vector<std::string> Environment(const RunOptions& opt) const {
    std::string h = Home();
    std::vector<std::string> env = {
        "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config", "XDG_STATE_HOME=" + h + "/state",
        "XDG_RUNTIME_DIR=" + h + "/run", "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C.UTF-8",
        "TZ=UTC", "TVC_SHM_NAME=" + shm_, "TVC_IO=" + opt.io,
        // never the machine's own login manager: no sleep hold
        // and no idle hint leave a test
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + h + "/no-system-bus"};
    for (const std::string& e : opt.env) {  // an override replaces the default of the same name
      std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(env, [&](const std::string& d) { return d.rfind(name, 0) == 0; });
      env.push_back(e);
    }
    return env;
  }

  TempDir dir_;
  std::string shm_;
};

}  // namespace tvc::testing
