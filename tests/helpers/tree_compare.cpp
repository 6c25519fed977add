/*
 * Walks a source tree through the platform layer and checks that each entry has a matching
 * counterpart in the copy, recursing into directories; it also builds reproducible pseudo-random
 * test data. The check runs one way only, over the entries of `a`, so extra entries in `b` go
 * unreported. Links are compared by target, not by time, and directories by attributes, mode and
 * write time before their children.
 */
#include "tests/helpers/tree_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::testing {

// ASSERT_* in a void helper returns only from the current call, so a failure inside a subdirectory
// ends that level while the caller's loop continues.
void ExpectSameTree(const std::string& a, const std::string& b) {
  std::vector<platform::DirEntry> entries;
  Status listed = platform::ListDir(a, &entries);
  ASSERT_TRUE(listed.ok()) << listed.ToString();
  for (const platform::DirEntry& e : entries) {
    std::string from = platform::AppendPath(a, e.name);
    std::string to = platform::AppendPath(b, e.name);
    auto sa = platform::GetMeta(from, false);
    auto sb = platform::GetMeta(to, false);
    ASSERT_TRUE(sa.ok()) << from << ": " << sa.status().ToString();
    ASSERT_TRUE(sb.ok()) << to << " is missing";
    EXPECT_EQ(sa->attributes, sb->attributes) << to;
    EXPECT_EQ(sa->mode, sb->mode) << to;
    // A link's own write time and size are skipped; only the target text counts.
    if (sa->isLink()) {
      auto ta = platform::ReadSymlink(from);
      auto tb = platform::ReadSymlink(to);
      ASSERT_TRUE(ta.ok() && tb.ok()) << to;
      EXPECT_EQ(ta.value(), tb.value()) << to;
      continue;
    }
    // Times travel in the 100-ns units the program keeps.
    EXPECT_EQ(sa->lastWriteTime, sb->lastWriteTime) << to;
    // Directory sizes are not compared; the recursion checks the children instead.
    if (sa->isDir()) {
      ExpectSameTree(from, to);
      continue;
    }
    EXPECT_EQ(sa->size, sb->size) << to;
    EXPECT_TRUE(ReadFile(from) == ReadFile(to)) << to << ": content differs";
  }
}

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  uint32_t x = 0x9e3779b9u * static_cast<uint32_t>(seed + 7) + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    // Each byte is the low 8 bits of the state after its step.
    s[i] = static_cast<char>(x);
  }
  return s;
}

}  // namespace tvc::testing
