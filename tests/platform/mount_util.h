// File systems mounted for one test (tmpfs, ramfs, loop images of ext4 or vfat), and small
// process helpers: running a tool and reading its output, running code as an ordinary user.
// Mounting needs root and a mount namespace that allows it; tests skip with `why()` otherwise.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/helpers/temp_dir.h"
#include "tests/platform/io_test_util.h"

namespace tvc::testing {

struct CommandResult {
  int status = -1;  // exit status; -1 when the program could not be started or was killed
  std::string out;  // standard output and standard error, interleaved
};

// Runs argv[0] (searched on PATH) with the arguments, no shell involved.
inline CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult r;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  return r;
}

// Whether `tool` can be run (found on PATH).
inline bool HaveTool(const std::string& tool) {
  return RunCommand({"sh", "-c", "command -v " + tool}).status == 0;
}

inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

// Runs `body` in a child process as the unprivileged user nobody (no supplementary groups,
// no capabilities) and returns what it returned; "child failed" when it could not run.
inline std::string RunAsNobody(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "child failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = "child failed";
    if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobodyGid, kNobodyGid, kNobodyGid) == 0 &&
        ::setresuid(kNobodyUid, kNobodyUid, kNobodyUid) == 0)
      out = body();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return out;
}

// A file system of the given type mounted on a fresh directory for one test; unmounted when
// the test ends.
class ScopedMount {
 public:
  ScopedMount(const char* type, const char* options) {
    if (::mount("tvc-test", dir_.path().c_str(), type, 0, options) == 0)
      mounted_ = true;
    else
      why_ = std::string("cannot mount a ") + type + " here (" + std::strerror(errno) + ")";
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// An image file formatted by `mkfs` (the image path is appended to it) and mounted through
// a loop device for one test.
class ScopedLoopMount {
 public:
  ScopedLoopMount(std::vector<std::string> mkfs, int sizeMiB, const std::string& options = "") {
    if (!HaveTool(mkfs[0])) {
      why_ = mkfs[0] + " is not installed";
      return;
    }
    std::string image = imageDir_ / "fs.img";
    int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(sizeMiB) << 20) != 0) {
      why_ = "cannot create the image file";
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
    mkfs.push_back(image);
    CommandResult made = RunCommand(mkfs);
    if (made.status != 0) {
      why_ = "mkfs failed: " + made.out;
      return;
    }
    std::string opts = "loop" + (options.empty() ? "" : "," + options);
    CommandResult m = RunCommand({"mount", "-o", opts, image, mountDir_.path()});
    if (m.status == 0)
      mounted_ = true;
    else
      why_ = "cannot mount the image here: " + m.out;
  }
  ~ScopedLoopMount() {
    // The loop device was set up to clear itself when the file system is unmounted.
    if (mounted_) ::umount2(mountDir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return mountDir_.path(); }
  std::string operator/(const std::string& name) const { return mountDir_ / name; }

 private:
  TempDir imageDir_{DiskTempParent()};
  TempDir mountDir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tvc::testing
