#include "app/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tvc {
namespace {

// Posted calls run in order; a call may post more, which run after the ones already queued.
TEST(EventLoop, PostedInOrder) {
  EventLoop loop;
  std::vector<int> seen;
  loop.Post([&] {
    seen.push_back(1);
    loop.Post([&] {
      seen.push_back(3);
      loop.Quit(7);
    });
  });
  loop.Post([&] { seen.push_back(2); });
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// SendAndWait from another thread blocks until the loop ran the call, and the call runs on
// the loop thread.
TEST(EventLoop, SendAndWaitFromOtherThread) {
  EventLoop loop;
  std::thread::id loopThread, ranOn;
  int answer = 0;
  std::thread sender;
  loop.Post([&] {
    loopThread = std::this_thread::get_id();
    sender = std::thread([&] {
      bool ran = loop.SendAndWait([&] {
        ranOn = std::this_thread::get_id();
        answer = 42;
      });
      EXPECT_TRUE(ran);
      EXPECT_EQ(answer, 42);  // visible once SendAndWait returned
      loop.Quit(0);
    });
  });
  loop.Run();
  sender.join();
  EXPECT_EQ(ranOn, loopThread);
}

// After the loop ended, SendAndWait does not block and reports that nothing ran.
TEST(EventLoop, SendAfterEndReturnsFalse) {
  EventLoop loop;
  loop.Post([&] { loop.Quit(0); });
  loop.Run();
  bool ran = false;
  std::thread t([&] { EXPECT_FALSE(loop.SendAndWait([&] { ran = true; })); });
  t.join();
  EXPECT_FALSE(ran);
}

// A sender waiting when the loop quits is released without its call running.
TEST(EventLoop, WaitingSenderReleasedOnQuit) {
  EventLoop loop;
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::thread sender;
  loop.Post([&] {
    sender = std::thread([&] { result = loop.SendAndWait([&] { ran = true; }) ? 1 : 0; });
    // Give the sender time to queue its call; this handler keeps the loop busy meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.Quit(0);
  });
  loop.Run();
  sender.join();
  // Either the call ran before Quit took effect, or it was released unrun; never a hang.
  EXPECT_EQ(result == 1, ran.load());
}

// A periodic timer ticks until stopped; a stopped timer does not tick again.
TEST(EventLoop, TimerTicksUntilStopped) {
  EventLoop loop;
  int ticks = 0;
  loop.StartTimer(100, 1, [&] {
    if (++ticks == 3) {
      loop.StopTimer(100);
      loop.Post([&] { loop.Quit(0); });
    }
  });
  EXPECT_TRUE(loop.TimerActive(100));
  loop.Run();
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(loop.TimerActive(100));
}

// Posted calls are delivered before a due timer tick.
TEST(EventLoop, PostedBeforeTimer) {
  EventLoop loop;
  std::vector<char> seen;
  loop.StartTimer(1, 1, [&] {
    seen.push_back('t');
    loop.StopTimer(1);
    loop.Quit(0);
  });
  loop.Post([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the timer is now due
    loop.Post([&] { seen.push_back('b'); });
    seen.push_back('a');
  });
  loop.Run();
  EXPECT_EQ(seen, (std::vector<char>{'a', 'b', 't'}));
}

}  // namespace
}  // namespace tvc
