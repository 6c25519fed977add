// Speed control: every worker pays for its work time with waiting time, as the controller's
// level asks. The arithmetic is kept apart from the sleeping so that it can be tested.
#pragma once

#include <cstdint>

namespace tvc {

// The level value that holds the engine (the controller also suspends it at that level).
inline constexpr uint32_t kWaitLvHold = 0x7ffffff;

// Per-thread record of the speed control.
struct SpeedRecord {
  bool started = false;     // the first call only stores the tick
  uint64_t lastTick = 0;    // ms
  int64_t debt = 0;         // ms of waiting owed (may be negative)
  bool background = false;  // the thread is in the idle I/O class
  bool net = false;         // the thread works on a network volume
  bool ssd = false;         // the thread works on a solid-state volume
};

// Adds the debt of the time since the last call and returns how many ms the thread should
// wait now (at most 700; zero or negative means no wait). Updates lastTick and debt.
// waitLv below 2 costs nothing.
int64_t SpeedDebtStep(SpeedRecord* rec, uint32_t waitLv, uint64_t nowMs);

}  // namespace tvc
