// Process priority on Windows: the priority class of the process; the idle class also puts
// the process into background mode, which lowers its disk and memory priority as well.
#include <windows.h>

#include "platform/process_priority.h"

namespace tvc::platform {

Status SetProcessPriority(ProcessPriority priority) {
  HANDLE self = GetCurrentProcess();
  const DWORD old = GetPriorityClass(self);
  DWORD cls = NORMAL_PRIORITY_CLASS;
  if (priority == ProcessPriority::kIdle) cls = IDLE_PRIORITY_CLASS;
  if (priority == ProcessPriority::kHigh) cls = HIGH_PRIORITY_CLASS;
  if (old == IDLE_PRIORITY_CLASS && cls != IDLE_PRIORITY_CLASS)
    (void)SetPriorityClass(self, PROCESS_MODE_BACKGROUND_END);
  if (!SetPriorityClass(self, cls))
    return Status::Error(static_cast<int>(GetLastError()), "SetPriorityClass");
  if (cls == IDLE_PRIORITY_CLASS) (void)SetPriorityClass(self, PROCESS_MODE_BACKGROUND_BEGIN);
  return Status::Ok();
}

ProcessPriorityState CurrentProcessPriority() {
  ProcessPriorityState s;
  s.cpu = static_cast<int>(GetPriorityClass(GetCurrentProcess()));
  return s;
}

}  // namespace tvc::platform
