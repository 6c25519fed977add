#include "support/vbuf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tvc {
namespace {

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;

TEST(VBuf, CommitGrowAndLimit) {
  VBuf v;
  ASSERT_TRUE(v.AllocBuf(64 * kKiB, 10 * kMiB));
  EXPECT_EQ(v.Size(), 64 * kKiB);
  EXPECT_EQ(v.MaxSize(), 10 * kMiB);
  memset(v.Buf(), 1, 64 * kKiB);  // the committed part is usable
  ASSERT_TRUE(v.Grow(64 * kKiB));
  memset(v.Buf() + 64 * kKiB, 2, 64 * kKiB);  // and the grown part too
  EXPECT_EQ(v.Buf()[0], 1);                   // nothing moved
  EXPECT_TRUE(v.Grow(0));
  // Past the maximum: refused, nothing changed.
  EXPECT_FALSE(v.Grow(10 * kMiB));
  EXPECT_EQ(v.Size(), 128 * kKiB);
  // Up to the maximum exactly: fine.
  EXPECT_TRUE(v.Grow(10 * kMiB - 128 * kKiB));
  v.Buf()[10 * kMiB - 1] = 3;
  EXPECT_FALSE(v.Grow(1));
}

TEST(VBuf, MaxZeroMeansCommitSizeAndBadArguments) {
  VBuf v(8 * kKiB);
  EXPECT_EQ(v.MaxSize(), 8 * kKiB);
  EXPECT_FALSE(v.Grow(1));
  // Commit above the maximum is refused and leaves the object empty.
  EXPECT_FALSE(v.AllocBuf(2 * kMiB, kMiB));
  EXPECT_EQ(v.Buf(), nullptr);
  EXPECT_EQ(v.MaxSize(), 0u);
  EXPECT_FALSE(v.Grow(0));  // nothing reserved
}

TEST(VBuf, UsedSizeAccountingAndFree) {
  VBuf v(4 * kKiB, 16 * kKiB);
  v.SetUsedSize(1000);
  v.AddUsedSize(24);
  EXPECT_EQ(v.UsedSize(), 1024u);
  EXPECT_EQ(v.RemainSize(), 3 * kKiB);
  v.FreeBuf();
  EXPECT_EQ(v.Buf(), nullptr);
  EXPECT_EQ(v.Size(), 0u);
  EXPECT_EQ(v.UsedSize(), 0u);
  EXPECT_EQ(v.MaxSize(), 0u);
}

// Touching memory that is reserved but not committed faults at once: past maxSize (the guard
// page) and past the committed part.
TEST(VBufDeathTest, UncommittedMemoryFaults) {
  VBuf v(64 * kKiB, 64 * kKiB);
  volatile char* p = v.Buf();
  EXPECT_DEATH(p[64 * kKiB] = 1, "");
  VBuf w(4 * kKiB, kMiB);
  volatile char* q = w.Buf();
  EXPECT_DEATH(q[512 * kKiB] = 1, "");
}

}  // namespace
}  // namespace tvc
