// Process priority on Linux: the nice value (setpriority) and the I/O scheduling class
// (ioprio_set, which glibc does not wrap). Both are per thread on Linux and inherited by the
// threads created afterwards, so the controller sets them before the engine starts.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_priority.h"

namespace tvc::platform {

namespace {

constexpr int kWhoProcess = 1;  // IOPRIO_WHO_PROCESS
constexpr int kClassShift = 13;
constexpr int kClassBestEffort = 2, kClassIdle = 3;
constexpr int kNiceIdle = 19, kNiceNormal = 0, kNiceHigh = -5;

}  // namespace

Status SetProcessPriority(ProcessPriority priority) {
  int nice = kNiceNormal;
  int io = kClassBestEffort << kClassShift | 4;
  if (priority == ProcessPriority::kIdle) {
    nice = kNiceIdle;
    io = kClassIdle << kClassShift;
  } else if (priority == ProcessPriority::kHigh) {
    nice = kNiceHigh;
    io = kClassBestEffort << kClassShift | 0;  // the highest best-effort level
  }
  errno = 0;
  const int old = getpriority(PRIO_PROCESS, 0);
  if (old == -1 && errno != 0) return Status::Error(errno, "getpriority");
  if (old != nice && setpriority(PRIO_PROCESS, 0, nice) != 0)
    return Status::Error(errno, "setpriority");
  if (syscall(SYS_ioprio_set, kWhoProcess, 0, io) != 0) {
    const int err = errno;
    (void)setpriority(PRIO_PROCESS, 0, old);  // both or neither
    return Status::Error(err, "ioprio_set");
  }
  return Status::Ok();
}

ProcessPriorityState CurrentProcessPriority() {
  ProcessPriorityState s;
  errno = 0;
  s.cpu = getpriority(PRIO_PROCESS, 0);
  long io = syscall(SYS_ioprio_get, kWhoProcess, 0);
  s.ioClass = io < 0 ? 0 : static_cast<int>(io >> kClassShift);
  return s;
}

}  // namespace tvc::platform
