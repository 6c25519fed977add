// Runs the real tvc binary for copy jobs: a private home and run table, both I/O back-ends,
// an optional wrapper command (to run as an unprivileged user), and a background start so that
// a test can signal the running job.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/helpers/temp_dir.h"

namespace tvc::testing {

struct CopyRun {
  int status = -1;
  std::string out, err;
};

class CopyHome {
 public:
  explicit CopyHome(const std::string& parent = "/var/tmp") : dir_(parent) {
    static int counter = 0;
    shm_ = "/tvc-e2e-copy-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    chmod(dir_.path().c_str(), 0755);
  }
  ~CopyHome() { shm_unlink(shm_.c_str()); }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& n) const { return dir_ / n; }
  std::string StateDir() const { return dir_ / "home/state/tvc"; }

  std::vector<std::string> Env(const std::string& io) const {
    std::string h = dir_ / "home";
    return {"HOME=" + h,
            "XDG_CONFIG_HOME=" + h + "/config",
            "XDG_STATE_HOME=" + h + "/state",
            "XDG_RUNTIME_DIR=" + h + "/run",
            "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
            "LANG=C.UTF-8",
            "TZ=UTC",
            "TVC_SHM_NAME=" + shm_,
            "TVC_IO=" + io};
  }

  // Starts tvc with `args`; output goes to files below the home. `wrapper` is prepended.
  pid_t Start(const std::vector<std::string>& args, const std::string& io = "uring",
              const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> argv = wrapper;
    argv.push_back(TVC_BINARY_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = Env(io);
    std::string outPath = dir_ / "stdout.txt", errPath = dir_ / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> cargv, cenv;
      for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
      cargv.push_back(nullptr);
      for (auto& v : env) cenv.push_back(const_cast<char*>(v.c_str()));
      cenv.push_back(nullptr);
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      execvpe(cargv[0], cargv.data(), cenv.data());
      _exit(121);
    }
    return pid;
  }

  CopyRun Wait(pid_t pid) {
    CopyRun r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 256 + WTERMSIG(st);
    r.out = ReadFile(dir_ / "stdout.txt");
    r.err = ReadFile(dir_ / "stderr.txt");
    return r;
  }

  CopyRun Run(const std::vector<std::string>& args, const std::string& io = "uring",
              const std::vector<std::string>& wrapper = {}) {
    return Wait(Start(args, io, wrapper));
  }

 private:
  TempDir dir_;
  std::string shm_;
};

}  // namespace tvc::testing
