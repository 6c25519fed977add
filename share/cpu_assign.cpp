#include "share/cpu_assign.h"

#include <algorithm>

namespace tvc {

int CpuOrder(int i, int n) {
  return (2 * i + (2 * i) / n) % n;
}

int AssignProcessors(uint8_t* cpuUse, int n, int cpuCount, int cpu[2],
                     const std::function<void(const std::string&)>& debug) {
  cpu[0] = cpu[1] = -1;
  n = std::min(n, 256);
  cpuCount = std::min(cpuCount, 2);
  int k = 0;
  int level = 0;
  while (level < 255 && cpuCount > 0 && n > 0) {
    // `next` starts afresh every pass: carried over, it could equal `level` after the last
    // free processor at this level was taken, and the loop would never advance.
    int next = 255;
    for (int i = 0; i < n && cpuCount > 0; ++i) {
      int pos = CpuOrder(i, n);
      if (cpuUse[pos] <= level) {
        ++cpuUse[pos];
        cpu[k++] = pos;
        if (debug)
          debug("cpu(" + std::to_string(pos) + ") set(" + std::to_string(cpuUse[pos]) + ")\n");
        --cpuCount;
      } else {
        next = std::min<int>(next, cpuUse[pos]);
      }
    }
    level = next;
  }
  return k;
}

void ReleaseProcessors(uint8_t* cpuUse, int cpu[2],
                       const std::function<void(const std::string&)>& debug) {
  for (int k = 0; k < 2; ++k) {
    int c = cpu[k];
    if (c >= 0 && c <= 255 && cpuUse[c] != 0) {
      --cpuUse[c];
      if (debug) debug("cpu(" + std::to_string(c) + ") unset(" + std::to_string(cpuUse[c]) + ")\n");
    }
    cpu[k] = -1;
  }
}

}  // namespace tvc
