// The automatic slow-down ("--auto_slow", speed level 10): the job runs slowed down while the
// user is at the machine and speeds up step by step while nobody is.
#pragma once

#include <cstdint>

namespace tvc {

struct AutoSlowState {
  uint32_t wait = 0;      // the engine's current wait value (0 before the first call)
  uint32_t lastTick = 0;  // the tick of the last change
};

// The next wait value. While the user is active it is `slow` (the "wait_lv" setting); while
// the user is idle it is lowered by one, not below 1, at most once in ten ticks and only by
// the periodic calls of the timer.
uint32_t NextAutoSlowWait(AutoSlowState* s, bool userIdle, bool periodic, uint32_t tick,
                          uint32_t slow);

}  // namespace tvc
