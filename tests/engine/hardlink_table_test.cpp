#include "engine/hardlink_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tvc {
namespace {

constexpr LinkKey kFile{0x801, 4711};

class LinkTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(table_.Init(1000)); }
  TLinkHashTbl table_;
};

// Three names a, b, c of one file in different directories: a is registered and copied, b and
// c become links to a; the record goes after c, the last expected name.
TEST_F(LinkTableTest, ThreeNamesAcrossDirectories) {
  EXPECT_EQ(table_.RegisterLink(kFile, 3, "d1/a"), LINK_FIRST);
  EXPECT_EQ(table_.RegisterLink(kFile, 3, "d2/b"), LINK_FURTHER);
  EXPECT_EQ(table_.RegisterLink(kFile, 3, "d3/sub/c"), LINK_FURTHER);
  std::string path;
  ASSERT_TRUE(table_.TakeLink(kFile, &path));  // the writer links b
  EXPECT_EQ(path, "d1/a");
  ASSERT_NE(table_.Find(kFile), nullptr);
  EXPECT_EQ(table_.Find(kFile)->linkCount, 2u);
  ASSERT_TRUE(table_.TakeLink(kFile, &path));  // ... and c
  EXPECT_EQ(path, "d1/a");
  EXPECT_EQ(table_.Find(kFile), nullptr);
  EXPECT_EQ(table_.GetRegisterNum(), 0);
}

// A file with a name outside the copied tree: its in-tree names still link to the first, and
// the record stays (more names were expected) until the table is emptied.
TEST_F(LinkTableTest, GroupSpanningBeyondTheTree) {
  EXPECT_EQ(table_.RegisterLink(kFile, 3, "a"), LINK_FIRST);
  EXPECT_EQ(table_.RegisterLink(kFile, 3, "b"), LINK_FURTHER);
  std::string path;
  ASSERT_TRUE(table_.TakeLink(kFile, &path));
  EXPECT_EQ(path, "a");
  EXPECT_NE(table_.Find(kFile), nullptr);
  EXPECT_EQ(table_.GetRegisterNum(), 1);
  table_.Reset();  // after the estimate pass, or at the end of the job
  EXPECT_EQ(table_.Find(kFile), nullptr);
  EXPECT_EQ(table_.RegisterLink(kFile, 3, "a"), LINK_FIRST);
}

// A name skipped because the destination holds it from an earlier run is registered like a
// copied one, so a new name of the same file links to the existing copy.
TEST_F(LinkTableTest, NameCopiedByAnEarlierRun) {
  EXPECT_EQ(table_.RegisterLink(kFile, 2, "kept/a"), LINK_FIRST);  // skipped: exists already
  EXPECT_EQ(table_.RegisterLink(kFile, 2, "new/b"), LINK_FURTHER);
  std::string path;
  ASSERT_TRUE(table_.TakeLink(kFile, &path));
  EXPECT_EQ(path, "kept/a");
  EXPECT_EQ(table_.Find(kFile), nullptr);
}

// More names than the file had when first seen (a link added during the job): the extra one
// finds no record, the design's "HardLinkInfo is gone"; its output is untouched.
TEST_F(LinkTableTest, MoreNamesThanExpected) {
  table_.RegisterLink(kFile, 2, "a");
  std::string path;
  ASSERT_TRUE(table_.TakeLink(kFile, &path));
  path = "untouched";
  EXPECT_FALSE(table_.TakeLink(kFile, &path));
  EXPECT_EQ(path, "untouched");
}

// Files with one name, and tables without buckets (links not restored), register nothing.
TEST_F(LinkTableTest, NothingToRegister) {
  EXPECT_EQ(table_.RegisterLink(kFile, 1, "a"), LINK_SINGLE);
  EXPECT_EQ(table_.RegisterLink(kFile, 0, "a"), LINK_SINGLE);
  EXPECT_EQ(table_.GetRegisterNum(), 0);
  TLinkHashTbl off;
  EXPECT_EQ(off.RegisterLink(kFile, 5, "a"), LINK_SINGLE);
  std::string path;
  EXPECT_FALSE(off.TakeLink(kFile, &path));
}

// Identities differ by device and by inode; keys that share a bucket stay apart.
TEST_F(LinkTableTest, KeysAreTheWholeIdentity) {
  TLinkHashTbl one;
  ASSERT_TRUE(one.Init(1));  // every key in the same bucket
  const LinkKey keys[] = {{1, 7}, {2, 7}, {1, 8}, {0, 0}, {~uint64_t{0}, ~uint64_t{0}}};
  int n = 0;
  for (const LinkKey& k : keys)
    EXPECT_EQ(one.RegisterLink(k, 2, "p" + std::to_string(n++)), LINK_FIRST);
  n = 0;
  for (const LinkKey& k : keys) {
    ASSERT_NE(one.Find(k), nullptr);
    EXPECT_EQ(one.Find(k)->path, "p" + std::to_string(n++));
  }
  EXPECT_NE(TLinkHashTbl::KeyHash({1, 7}), TLinkHashTbl::KeyHash({2, 7}));
}

// A large table of many groups: every further name finds its own first name.
TEST_F(LinkTableTest, ManyGroups) {
  constexpr int kGroups = 20000;
  for (int i = 0; i < kGroups; ++i)
    ASSERT_EQ(table_.RegisterLink({9, uint64_t(i)}, 2, "f" + std::to_string(i)), LINK_FIRST);
  EXPECT_EQ(table_.GetRegisterNum(), kGroups);
  std::string path;
  for (int i = kGroups - 1; i >= 0; --i) {
    ASSERT_TRUE(table_.TakeLink({9, uint64_t(i)}, &path));
    ASSERT_EQ(path, "f" + std::to_string(i));
  }
  EXPECT_EQ(table_.GetRegisterNum(), 0);
}

}  // namespace
}  // namespace tvc
