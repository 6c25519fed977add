#include "support/gen_random.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tvc {
namespace {

// Every byte of a buffer whose length is not a multiple of 8 gets random content: over 16
// fills, a byte that is never written would stay zero each time (chance of a false failure
// for a written byte: 256^-16).
TEST(GenRandom, FallbackFillsEveryByte) {
  unsigned char seen[13] = {};
  for (int round = 0; round < 16; ++round) {
    unsigned char buf[13] = {};
    TGenRandomFallback(buf, sizeof buf);
    for (size_t i = 0; i < sizeof buf; ++i) seen[i] |= buf[i];
  }
  for (size_t i = 0; i < sizeof seen; ++i) EXPECT_NE(seen[i], 0) << i;
}

TEST(GenRandom, SystemPathFillsAndDiffers) {
  unsigned char a[32] = {}, b[32] = {};
  EXPECT_TRUE(TGenRandom(a, sizeof a));
  EXPECT_TRUE(TGenRandom(b, sizeof b));
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  EXPECT_TRUE(TGenRandom(nullptr, 0));
}

TEST(GenRandom, Random64Differs) {
  uint64_t a = TGenRandom64(), b = TGenRandom64(), c = TGenRandom64();
  EXPECT_FALSE(a == b && b == c);
}

}  // namespace
}  // namespace tvc
