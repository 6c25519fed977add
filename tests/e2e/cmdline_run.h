// Runs the real tvc binary for the command-line end-to-end tests: a private HOME and XDG
// directories per run, a chosen working directory, and stdout, stderr and the exit status
// captured.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/helpers/temp_dir.h"

namespace tvc::testing {

struct RunResult {
  int status = -1;  // exit status 0..255; 256 + signal number when killed by a signal
  std::string out, err;
};

// A per-test home: $HOME, $XDG_CONFIG_HOME, $XDG_STATE_HOME, $XDG_RUNTIME_DIR below one
// temporary directory.
// A private run table too (TVC_SHM_NAME), removed with the home.
class TvcHome {
 public:
  TvcHome() {
    static int counter = 0;
    shmName_ = "/tvc-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }
  ~TvcHome() { shm_unlink(shmName_.c_str()); }
  TvcHome(const TvcHome&) = delete;
  TvcHome& operator=(const TvcHome&) = delete;
  const std::string& path() const { return dir_.path(); }
  std::string ConfigDir() const { return dir_ / "config/tvc"; }
  std::string IniPath() const { return ConfigDir() + "/Tarvo2.ini"; }

  // Runs tvc with `args` in `cwd` (the home directory when empty); `env` adds or overrides
  // variables ("NAME=value").
  RunResult Run(const std::vector<std::string>& args, const std::string& cwd = {},
                const std::vector<std::string>& env = {}) const {
    std::vector<std::string> envs = {"HOME=" + path(),
                                     "XDG_CONFIG_HOME=" + (dir_ / "config"),
                                     "XDG_STATE_HOME=" + (dir_ / "state"),
                                     "XDG_RUNTIME_DIR=" + (dir_ / "run"),
                                     "PATH=/usr/bin:/bin",
                                     "LANG=C.UTF-8",
                                     "TVC_SHM_NAME=" + shmName_};
    for (const std::string& e : env) {  // an override replaces the default of the same name
      std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(envs, [&](const std::string& d) { return d.rfind(name, 0) == 0; });
      envs.push_back(e);
    }
    std::vector<std::string> argv = {TVC_BINARY_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return Exec(argv, envs, cwd.empty() ? path() : cwd);
  }

 private:
  static RunResult Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& cwd) {
    RunResult r;
    int outp[2], errp[2];
    if (pipe2(outp, O_CLOEXEC) != 0 || pipe2(errp, O_CLOEXEC) != 0) return r;
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(outp[1], 1);
      dup2(errp[1], 2);
      if (chdir(cwd.c_str()) != 0) _exit(120);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(121);
    }
    close(outp[1]);
    close(errp[1]);
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        } else {
          (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
        }
      }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 256 + WTERMSIG(st);
    return r;
  }

  TempDir dir_;
  std::string shmName_;
};

}  // namespace tvc::testing
