#include "engine/speed_control.h"

#include <algorithm>

namespace tvc {

int64_t SpeedDebtStep(SpeedRecord* rec, uint32_t waitLv, uint64_t nowMs) {
  if (waitLv < 2) return 0;
  if (!rec->started) {
    rec->started = true;
    rec->lastTick = nowMs;
    return 0;
  }
  uint64_t elapsed = nowMs - rec->lastTick;
  if (elapsed == 0) return 0;
  elapsed = std::min<uint64_t>(elapsed, 1000);
  rec->lastTick = nowMs;
  // The difference is an unsigned 32-bit number: for the hold level it becomes huge, and the
  // debt then falls by about the elapsed time instead of growing.
  double x = static_cast<double>(static_cast<uint32_t>(100u - waitLv)) / 100.0;
  if (rec->net)
    x /= 1.4;
  else if (!rec->ssd)
    x /= 2.0;
  rec->debt += static_cast<int64_t>(static_cast<double>(elapsed) * (1.0 - x) / x);
  return std::min<int64_t>(rec->debt, 700);
}

}  // namespace tvc
