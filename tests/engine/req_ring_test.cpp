// The request ring on its own: a producer and a consumer thread handing requests over, the
// hand-over rules of one disk, giving space back, and the ways an allocation is refused.
#include "engine/req_ring.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/memory.h"

namespace tvc {
namespace {

// A ring on freshly committed memory, with its own abort flag.
class RingTest : public ::testing::Test {
 protected:
  static constexpr int64_t kSize = 4 << 20;
  void SetUp() override {
    mem_ = static_cast<char*>(platform::ReserveMemory(kSize));
    ASSERT_TRUE(mem_ && platform::CommitMemory(mem_, kSize));
    ring_.Reset(mem_, kSize);
    shape_.unit.maxReadSize = 256 << 10;
  }
  void TearDown() override {
    abort_ = true;
    ring_.WakeAll();
    platform::ReleaseMemory(mem_, kSize);
  }
  // A data request carrying `tag` in its first bytes.
  ReqHeader* AllocTagged(int64_t want, uint32_t tag, RingStatus* status) {
    ReqHeader* h = ring_.Alloc(sizeof(ReqHeader), want, want, 0, shape_, nullptr, status);
    if (h) {
      std::memcpy(h->buf, &tag, sizeof tag);
      h->readSize = static_cast<uint32_t>(want);
    }
    return h;
  }

  std::atomic<bool> abort_{false};
  ReqRing ring_{Env::Default(), &abort_};
  AllocShape shape_;
  char* mem_ = nullptr;
};

// On two disks every request reaches the consumer at once, in order and intact, while the
// producer waits for space that the consumer's releases free (the data passes the ring many
// times).
TEST_F(RingTest, RequestsArriveInOrderAcrossManyRounds) {
  constexpr uint32_t kCount = 200;  // 200 x 256 KiB = 50 MiB through a 4 MiB ring
  std::vector<uint32_t> got;
  std::thread consumer([&] {
    for (;;) {
      bool hint = false, intact = false;
      ReqHeader* h = ring_.Take(false, 0, nullptr, &hint, &intact);
      if (!h) return;
      EXPECT_TRUE(intact);
      if (h->cmd == REQ_END) break;
      uint32_t tag;
      std::memcpy(&tag, h->buf, sizeof tag);
      got.push_back(tag);
    }
    ring_.ReleaseAll();
  });
  for (uint32_t i = 0; i < kCount; ++i) {
    RingStatus status;
    ReqHeader* h = AllocTagged(256 << 10, i, &status);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ring_.Put(REQ_FILE_CONT, h), RingStatus::kOk);
  }
  ASSERT_EQ(ring_.Send(REQ_END, nullptr, 0, shape_, nullptr), RingStatus::kOk);
  EXPECT_TRUE(ring_.WaitConsumed(nullptr));
  consumer.join();
  ASSERT_EQ(got.size(), kCount);
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(got[i], i);
}

// On one disk nothing reaches the consumer until the producer hands over; then everything does,
// and FlushPending returns once it was all released.
TEST_F(RingTest, OneDiskHoldsRequestsUntilHandOver) {
  ring_.SetProducerSameDisk(true);
  std::atomic<int> taken{0};
  std::thread consumer([&] {
    ring_.SetConsumerSameDisk(true);
    for (int i = 0; i < 3; ++i) {
      bool hint = false, intact = false;
      if (!ring_.Take(false, 0, nullptr, &hint, &intact)) return;
      ++taken;
    }
    bool hint = false, intact = false;
    ring_.Take(false, 0, nullptr, &hint, &intact);  // releases the third; ends on abort
  });
  for (uint32_t i = 0; i < 3; ++i) {
    RingStatus status;
    ReqHeader* h = AllocTagged(4096, i, &status);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ring_.Put(REQ_FILE_CONT, h), RingStatus::kOk);
  }
  usleep(200000);
  EXPECT_EQ(taken.load(), 0) << "a request reached the writer before the hand-over";
  EXPECT_TRUE(ring_.FlushPending(nullptr));
  EXPECT_EQ(taken.load(), 3);
  abort_ = true;
  ring_.WakeAll();
  consumer.join();
}

// Space given back newest first is free again at once: a request as large as the whole ring
// then fits without a consumer.
TEST_F(RingTest, ReleaseNewestGivesTheSpaceBack) {
  RingStatus status;
  ReqHeader* a = AllocTagged(1 << 20, 1, &status);
  ReqHeader* b = AllocTagged(1 << 20, 2, &status);
  ASSERT_TRUE(a && b);
  ring_.ReleaseNewest(b);
  ring_.ReleaseNewest(a);
  std::thread watchdog([&] {
    for (int i = 0; i < 500 && !abort_; ++i) usleep(10000);
    abort_ = true;  // ends a wait for space that would never come
    ring_.WakeAll();
  });
  shape_.unit.maxReadSize = kSize;
  ReqHeader* whole = AllocTagged(kSize - (1 << 20), 3, &status);
  ASSERT_NE(whole, nullptr) << "the released space was not free again";
  EXPECT_EQ(whole->buf, mem_) << "the request does not start where the released ones did";
  EXPECT_GE(whole->bufSize, kSize - (1 << 20));
  abort_ = true;
  watchdog.join();
}

// When the consumer has released everything, the next request starts at the front of the
// ring again rather than where the last one ended: a producer that never gets ahead touches
// only the first pages of the ring.
TEST_F(RingTest, EmptyRingStartsOverAtTheFront) {
  std::thread consumer([&] {
    for (;;) {
      bool hint = false, intact = false;
      ReqHeader* h = ring_.Take(false, 0, nullptr, &hint, &intact);
      if (!h || h->cmd == REQ_END) break;
    }
    ring_.ReleaseAll();
  });
  for (uint32_t i = 0; i < 20; ++i) {
    RingStatus status;
    ReqHeader* h = AllocTagged(64 << 10, i, &status);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->buf, mem_) << "request " << i << " did not start at the front";
    ASSERT_EQ(ring_.Put(REQ_FILE_CONT, h), RingStatus::kOk);
    ASSERT_TRUE(ring_.WaitConsumed(nullptr));
  }
  ASSERT_EQ(ring_.Send(REQ_END, nullptr, 0, shape_, nullptr), RingStatus::kOk);
  consumer.join();
}

// The ways an allocation or a queueing is refused.
TEST_F(RingTest, Refusals) {
  RingStatus status;
  // The writer gave up on file 7: the next allocation for it is refused once, then allowed.
  ring_.SetFailedFileId(7);
  EXPECT_EQ(ring_.Alloc(sizeof(ReqHeader), 4096, 4096, 7, shape_, nullptr, &status), nullptr);
  EXPECT_EQ(status, RingStatus::kFileFailed);
  ReqHeader* h = ring_.Alloc(sizeof(ReqHeader), 4096, 4096, 7, shape_, nullptr, &status);
  ASSERT_NE(h, nullptr);
  // A header whose guard words were overwritten is not queued.
  h->check[0] ^= 1;
  EXPECT_EQ(ring_.Put(REQ_FILE, h), RingStatus::kCorrupt);
  // An aborting job allocates nothing.
  abort_ = true;
  EXPECT_EQ(ring_.Alloc(sizeof(ReqHeader), 4096, 4096, 0, shape_, nullptr, &status), nullptr);
  EXPECT_EQ(status, RingStatus::kAborted);
}

// A producer waiting for space returns when the job aborts.
TEST_F(RingTest, AbortEndsAWaitForSpace) {
  RingStatus status;
  shape_.unit.maxReadSize = kSize;
  ReqHeader* big = AllocTagged(kSize - (1 << 20), 1, &status);
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(ring_.Put(REQ_FILE, big), RingStatus::kOk);  // queued, never consumed
  std::thread stopper([&] {
    usleep(100000);
    abort_ = true;
    ring_.WakeAll();
  });
  EXPECT_EQ(AllocTagged(2 << 20, 2, &status), nullptr);
  EXPECT_EQ(status, RingStatus::kAborted);
  stopper.join();
}

}  // namespace
}  // namespace tvc
