#include "support/condition.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tvc {
namespace {

// Without a notification the wait ends by its time-out and says so.
TEST(Condition, WaitTimesOut) {
  Condition c;
  c.Lock();
  EXPECT_FALSE(c.Wait(20));
  c.UnLock();
}

// A notification with nobody waiting is not remembered for a later waiter.
TEST(Condition, NotifyWithoutWaitersIsLost) {
  Condition c;
  c.Lock();
  c.Notify();
  EXPECT_FALSE(c.Wait(20));
  c.UnLock();
}

// Notify wakes every waiter; each returns true with the lock held again.
TEST(Condition, NotifyWakesAllWaiters) {
  Condition c;
  int ready = 0, done = 0;
  std::vector<int> results(3, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      c.Lock();
      ++ready;
      results[i] = c.Wait(Condition::kInfinite) ? 1 : 0;
      ++done;  // the lock is held again here
      c.UnLock();
    });
  }
  // A waiter counts itself under the lock and releases it only inside Wait, so once all three
  // are counted and we hold the lock, all three are waiting.
  for (;;) {
    c.Lock();
    if (ready == 3) break;
    c.UnLock();
    std::this_thread::yield();
  }
  c.Notify();
  c.UnLock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(done, 3);
  EXPECT_EQ(results, std::vector<int>({1, 1, 1}));
}

}  // namespace
}  // namespace tvc
