/*
 * Tests platform helpers on every system: reserving, committing and releasing virtual memory,
 * system random bytes, conversion between FILETIME ticks and POSIX seconds plus nanoseconds, and
 * creating nested directories.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/random.h"
#include "platform/time.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::platform {
namespace {

TEST(Memory, ReserveCommitRelease) {
  size_t page = PageSize();
  size_t size = 64 * page;
  auto* p = static_cast<char*>(ReserveMemory(size));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(CommitMemory(p, 2 * page));
  // Freshly committed pages are expected to read as zero.
  EXPECT_EQ(p[0], 0);
  std::memset(p, 0x5a, 2 * page);
  // The page after the two written ones must also read zero once committed, so the 0x5a fill does
  // not reach it.
  ASSERT_TRUE(CommitMemory(p + 2 * page, page));
  EXPECT_EQ(p[2 * page], 0);
  ReleaseMemory(p, size);
}

TEST(Random, FillsBuffer) {
  unsigned char a[37] = {}, b[37] = {};
  ASSERT_TRUE(SystemRandomBytes(a, sizeof a));
  ASSERT_TRUE(SystemRandomBytes(b, sizeof b));
  // Two independent 37-byte draws are expected to differ.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

// FILETIME <-> POSIX time conversion: the two epochs and sub-second parts.
TEST(Time, FileTimeConversions) {
  struct Case {
    // FILETIME counts 100 ns ticks, so {1, 500} adds 10000000 ticks for the second and 5 for the
    // 500 ns, and {-1, 999999900} is 100 ns before the epoch, one tick below it.
    int64_t sec, nsec, ft;
  } cases[] = {
      {0, 0, 116444736000000000},          {1, 500, 116444736010000005},
      {315532800, 0, 119600064000000000},  // 1980-01-01 00:00:00 UTC
      {315619200, 0, 119600928000000000},  // 1980-01-02 00:00:00 UTC
      {-1, 999999900, 116444735999999999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileTimeFromUnix(c.sec, c.nsec), c.ft);
    int64_t s, ns;
    UnixFromFileTime(c.ft, &s, &ns);
    EXPECT_EQ(s, c.sec);
    EXPECT_EQ(ns, c.nsec);
  }
  CalendarTime u = UtcCalendar(119600928000000000);
  EXPECT_EQ(u.year, 1980);
  EXPECT_EQ(u.month, 1);
  EXPECT_EQ(u.day, 2);
  EXPECT_EQ(u.hour, 0);
}

TEST(Fs, MakeDirectoriesCreatesEveryLevel) {
  tvc::testing::TempDir d;
  ASSERT_TRUE(MakeDirectories(d / "a/b/c").ok());
  EXPECT_TRUE(IsDirectory(d / "a/b/c"));
  // Creating a path that already exists is expected to succeed, while a regular file in its place
  // must fail.
  EXPECT_TRUE(MakeDirectories(d / "a/b/c").ok());
  tvc::testing::WriteFile(d / "file", "x");
  EXPECT_FALSE(MakeDirectories(d / "file").ok());
}

}  // namespace
}  // namespace tvc::platform
