// The shares of a split job. Every part of one job must put every entry into the same share,
// on every machine and in every version: the expected shares below are fixed, so that a change
// of the hash (or of how the path is written before it is hashed) fails here.
#include "filter/part_share.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tvc {
namespace {

// Paths relative to the source directory, their XXH3-64 and their shares of 3 and of 7.
struct Fixed {
  const char* path;
  uint64_t hash;
  int32_t of3, of7;
};
constexpr Fixed kFixed[] = {
    {"", 0x2d06800538d394c2ULL, 2, 5},  // the source directory itself
    {"a.txt", 0xf01e5cbbc09d4fc4ULL, 1, 1},
    {"dir/b.bin", 0x002f2d64ead9c433ULL, 3, 4},
    {"dir/sub/c", 0xe105716f702547b8ULL, 1, 4},
    {"\xc3\x9cn\xc3\xaf"
     "code/\xe5\x90\x8d\xe5\x89\x8d.txt",
     0x59a1a98632392285ULL, 3, 5},
    {"x", 0xeaf06c6480b2cd11ULL, 2, 6},
};

TEST(PartShare, FixedSharesOfKnownPaths) {
  for (const Fixed& f : kFixed) {
    EXPECT_EQ(PartHash(f.path), f.hash) << f.path;
    EXPECT_EQ(PartOf(f.path, 3), f.of3) << f.path;
    EXPECT_EQ(PartOf(f.path, 7), f.of7) << f.path;
    EXPECT_EQ(PartOf(f.path, 1), 1) << f.path;
  }
}

// A path written with another separator (Windows) lands in the share of its '/' form.
TEST(PartShare, BackslashSeparatorsHashAsSlashes) {
  EXPECT_EQ(PartHash("dir\\sub\\c", '\\'), PartHash("dir/sub/c"));
  EXPECT_EQ(PartOf("dir\\b.bin", 7, '\\'), PartOf("dir/b.bin", 7));
  // On POSIX a backslash is part of a name.
  EXPECT_NE(PartHash("dir\\sub\\c"), PartHash("dir/sub/c"));
}

// Each entry is in exactly one part, and a part of one is the whole job.
TEST(PartShare, EveryEntryInExactlyOnePart) {
  for (int32_t n : {1, 2, 3, 7, 100}) {
    for (int i = 0; i < 200; ++i) {
      const std::string path = "d" + std::to_string(i % 9) + "/f" + std::to_string(i);
      int owners = 0;
      for (int32_t k = 1; k <= n; ++k) owners += InPart(JobPart{k, n}, path) ? 1 : 0;
      EXPECT_EQ(owners, 1) << path << " of " << n;
    }
  }
}

TEST(PartShare, ParsesOnlyWellFormedParts) {
  struct Case {
    const char* text;
    bool ok;
    int32_t k, n;
  };
  const Case cases[] = {
      {"1/1", true, 1, 1},
      {"2/3", true, 2, 3},
      {"7/7", true, 7, 7},
      {"03/10", true, 3, 10},
      {"0/3", false, 0, 0},
      {"4/3", false, 0, 0},
      {"1/0", false, 0, 0},
      {"3", false, 0, 0},
      {"/3", false, 0, 0},
      {"1/", false, 0, 0},
      {"-1/3", false, 0, 0},
      {"1/3/5", false, 0, 0},
      {"1 /3", false, 0, 0},
      {"a/b", false, 0, 0},
      {"", false, 0, 0},
      {"1/1000001", false, 0, 0},
      {"99999999999/3", false, 0, 0},
  };
  for (const Case& c : cases) {
    JobPart p{9, 9};
    EXPECT_EQ(ParsePartText(c.text, &p), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p.index, c.k) << c.text;
      EXPECT_EQ(p.count, c.n) << c.text;
      EXPECT_EQ(ParsePartText(PartText(p), &p), true);
    } else {
      EXPECT_EQ(p.index, 9) << c.text << " changed the part it refused";
    }
  }
}

}  // namespace
}  // namespace tvc
