// Logical processors across processor groups, and pinning to one of them.
#include "platform/cpu.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

int ProcessorCount() {
  DWORD n = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n < 1 ? 1 : static_cast<int>(n);
}

bool SetThreadCpu(int cpu) {
  if (cpu < 0) return false;
  // Processors are numbered across groups: group 0 first, then group 1, and so on.
  WORD groups = ::GetActiveProcessorGroupCount();
  for (WORD g = 0; g < groups; ++g) {
    int inGroup = static_cast<int>(::GetActiveProcessorCount(g));
    if (cpu < inGroup) {
      GROUP_AFFINITY ga{};
      ga.Group = g;
      ga.Mask = KAFFINITY{1} << cpu;
      return ::SetThreadGroupAffinity(::GetCurrentThread(), &ga, nullptr) != 0;
    }
    cpu -= inGroup;
  }
  return false;
}

}  // namespace tvc::platform
