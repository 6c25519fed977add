#include "app/auto_slow.h"

#include <gtest/gtest.h>

#include <vector>

namespace tvc {
namespace {

// A run of calls: (user idle, periodic, tick) -> the wait value after each.
TEST(AutoSlow, SlowWhileActiveFasterStepByStepWhileIdle) {
  struct Step {
    bool idle, periodic;
    uint32_t tick, want;
  };
  const std::vector<Step> steps = {
      {false, false, 0, 5},  // start: the user is active, slowed to wait_lv
      {true, true, 3, 5},    // idle, but not ten ticks since the last change
      {true, true, 10, 4},   // ten ticks: one step faster
      {true, false, 25, 4},  // only the periodic calls lower it
      {true, true, 21, 3},   // ten ticks after the last step
      {true, true, 31, 2},  {true, true, 41, 1}, {true, true, 51, 1},  // never below 1
      {false, true, 52, 5},  // the user is back: slow again at once
      {true, true, 55, 5},   // and the ten ticks count from there
      {true, true, 62, 4},
  };
  AutoSlowState s;
  for (const Step& st : steps) {
    EXPECT_EQ(NextAutoSlowWait(&s, st.idle, st.periodic, st.tick, 5), st.want)
        << "tick " << st.tick;
  }
}

// A first call while the user is already idle starts slowed down as well, and a wait_lv of 0
// counts as 1.
TEST(AutoSlow, StartsSlowedAndZeroCountsAsOne) {
  AutoSlowState s;
  EXPECT_EQ(NextAutoSlowWait(&s, true, false, 0, 7), 7u);
  AutoSlowState z;
  EXPECT_EQ(NextAutoSlowWait(&z, false, true, 0, 0), 1u);
}

}  // namespace
}  // namespace tvc
