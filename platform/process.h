// Starting other programs: the commands, sound player and power command of a finish action.
//
// A program is started from an argument vector, never through a shell or a command
// interpreter, so no character of an argument (';', '$(...)', quotes, '|', '>') has any
// meaning beyond being text. The child inherits the standard streams and the environment; it
// starts with the default signal dispositions and an empty signal mask, whatever the parent
// has installed.
//
// Threads: a ChildProcess object belongs to one thread at a time. SpawnProcess may be called
// from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tvc::platform {

class ChildProcess final {
 public:
  ChildProcess();
  // Neither ends nor waits for the program: a started command keeps running on its own.
  ~ChildProcess();
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // True while a started program has not been seen to end.
  bool running() const;
  // Waits up to `timeoutMs` (0: only looks, negative: without limit) for the program to end.
  // True when it has ended (also when it had ended before); its status is then exitStatus().
  // False while it still runs, and for an object that holds no program.
  bool Wait(int timeoutMs);
  // The exit code (0..255) of a program that ended normally; 256 + the signal number when a
  // signal ended it; -1 while it runs or when nothing was started.
  int exitStatus() const;

  struct State;  // defined by the back-end

 private:
  friend Result<ChildProcess> SpawnProcess(const std::vector<std::string>& argv);
  std::unique_ptr<State> state_;
};

// Starts the program argv[0] with the arguments argv[1..]. A program name without a
// directory separator is searched in the directories of PATH. Fails (with the system error:
// not found, not executable, no resources) when the program cannot be started; an empty
// argv or an empty program name fails with an invalid-parameter error. Nothing is left
// running after a failure.
Result<ChildProcess> SpawnProcess(const std::vector<std::string>& argv);

// True when a failed SpawnProcess means that the program does not exist (so that another
// program may be tried instead).
bool IsProgramNotFound(const Status& status);

}  // namespace tvc::platform
