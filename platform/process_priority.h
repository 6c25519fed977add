// The scheduling priority of the whole process: its CPU priority and its disk I/O class,
// set once by the controller from the "priority" setting before any worker thread starts
// (threads take both from the thread that creates them).
#pragma once

#include "platform/status.h"

namespace tvc::platform {

enum class ProcessPriority {
  kIdle,    // runs only when nothing else wants the CPU or the disk
  kNormal,  // the system's default
  kHigh,    // ahead of ordinary programs (needs the right to raise priority)
};

// Sets both the CPU priority and the I/O class. On failure (raising the priority without
// the right to) the process keeps the priorities it had and the system's error is returned.
Status SetProcessPriority(ProcessPriority priority);

// What SetProcessPriority set, read back from the system (for tests and diagnostics):
// the CPU nice value on Linux (-20..19) or the priority class on Windows, and the I/O class.
struct ProcessPriorityState {
  int cpu = 0;
  int ioClass = 0;  // Linux: 1 real time, 2 best effort, 3 idle (0: none set); Windows: 0
};
ProcessPriorityState CurrentProcessPriority();

}  // namespace tvc::platform
