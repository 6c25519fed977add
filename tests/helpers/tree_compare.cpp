#include "tests/helpers/tree_compare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "tests/helpers/temp_dir.h"

namespace tvc::testing {

namespace fs = std::filesystem;

void ExpectSameTree(const std::string& a, const std::string& b) {
  for (auto it = fs::recursive_directory_iterator(a); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = it->path().lexically_relative(a).string();
    std::string other = b + "/" + rel;
    struct stat sa, sb;
    ASSERT_EQ(lstat(it->path().c_str(), &sa), 0);
    ASSERT_EQ(lstat(other.c_str(), &sb), 0) << rel << " is missing";
    EXPECT_EQ(sa.st_mode, sb.st_mode) << rel;
    if (S_ISLNK(sa.st_mode)) {
      EXPECT_EQ(fs::read_symlink(it->path()), fs::read_symlink(other)) << rel;
      continue;
    }
    EXPECT_EQ(sa.st_mtim.tv_sec, sb.st_mtim.tv_sec) << rel;
    // Times travel in 100-ns units.
    EXPECT_EQ(sa.st_mtim.tv_nsec / 100, sb.st_mtim.tv_nsec / 100) << rel;
    if (S_ISREG(sa.st_mode)) {
      EXPECT_EQ(sa.st_size, sb.st_size) << rel;
      EXPECT_TRUE(ReadFile(it->path()) == ReadFile(other)) << rel << ": content differs";
    }
  }
}

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  uint32_t x = 0x9e3779b9u * static_cast<uint32_t>(seed + 7) + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

}  // namespace tvc::testing
