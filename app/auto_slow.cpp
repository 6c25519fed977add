/*
 * Each call returns the next wait value: it resets to slow (zero counts as 1) on user activity or
 * on the first call, and drops by one per ten idle periodic ticks, never below 1.
 */
#include "app/auto_slow.h"

namespace tvc {

namespace {

constexpr uint32_t kTicksPerStep = 10;

}  // namespace

uint32_t NextAutoSlowWait(AutoSlowState* s, bool userIdle, bool periodic, uint32_t tick,
                          uint32_t slow) {
  if (slow == 0) slow = 1;
  if (!userIdle || s->wait == 0) {
    if (s->wait != slow) s->lastTick = tick;
    s->wait = slow;
  } else if (periodic && s->wait > 1 && tick - s->lastTick >= kTicksPerStep) {
    --s->wait;
    s->lastTick = tick;
  }
  return s->wait;
}

}  // namespace tvc
