#include "support/hash_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hash.h"

namespace tvc {
namespace {

struct Node : THashObjT {
  explicit Node(std::string k, int* deaths = nullptr) : key(std::move(k)), deaths(deaths) {}
  ~Node() override {
    if (deaths) ++*deaths;
  }
  std::string key;
  int* deaths;
};

class StringTable : public THashTblT {
 public:
  explicit StringTable(int buckets, bool owns = false) {
    isDeleteObj = owns;
    Init(buckets);
  }
  bool IsSameVal(const THashObjT* obj, const void* key) const override {
    return static_cast<const Node*>(obj)->key == *static_cast<const std::string*>(key);
  }
  Node* Find(const std::string& k) const {
    return static_cast<Node*>(Search(&k, MakeHash(k.data(), k.size())));
  }
  bool Add(Node* n) { return Register(n, MakeHash(n->key.data(), n->key.size())); }
};

// Register, Search and UnRegister keep the count and find exactly the filed nodes.
TEST(THashTblT, RegisterSearchUnregister) {
  StringTable t(7);
  Node a("a"), b("b"), c("c");
  EXPECT_TRUE(t.Add(&a));
  EXPECT_TRUE(t.Add(&b));
  EXPECT_FALSE(t.Add(&a));  // already linked
  EXPECT_EQ(t.GetRegisterNum(), 2);
  EXPECT_EQ(t.Find("a"), &a);
  EXPECT_EQ(t.Find("b"), &b);
  EXPECT_EQ(t.Find("c"), nullptr);
  EXPECT_TRUE(t.UnRegister(&a));
  EXPECT_FALSE(t.UnRegister(&a));  // not linked any more
  EXPECT_EQ(t.Find("a"), nullptr);
  EXPECT_EQ(t.GetRegisterNum(), 1);
  EXPECT_FALSE(t.UnRegister(&c));
}

// With one bucket every node shares a chain: Search must compare both id and value, and the
// newest node is found first among equal keys.
TEST(THashTblT, SingleBucketChainAndFrontInsertion) {
  StringTable t(1);
  Node a("a"), b("b"), a2("a");
  ASSERT_TRUE(t.Add(&a));
  ASSERT_TRUE(t.Add(&b));
  EXPECT_EQ(t.Find("a"), &a);
  EXPECT_EQ(t.Find("b"), &b);
  ASSERT_TRUE(t.Add(&a2));
  EXPECT_EQ(t.Find("a"), &a2);
  // Same value filed under another id is not a match.
  Node x("x");
  ASSERT_TRUE(t.Register(&x, 12345));
  std::string key = "x";
  EXPECT_EQ(t.Search(&key, 12345), &x);
  EXPECT_EQ(t.Search(&key, 12346), nullptr);
}

// Destroying a linked node unlinks it, so the chain stays walkable.
TEST(THashTblT, NodeDestructorUnlinks) {
  StringTable t(1);
  Node a("a");
  {
    Node b("b");
    ASSERT_TRUE(t.Add(&b));
    ASSERT_TRUE(t.Add(&a));
  }
  EXPECT_EQ(t.Find("a"), &a);
  EXPECT_EQ(t.Find("b"), nullptr);
  int walked = 0;
  t.ForEach([&](THashObjT*) { ++walked; });
  EXPECT_EQ(walked, 1);
}

// An owning table deletes its nodes on Reset and destruction; a non-owning one only unlinks.
TEST(THashTblT, OwnershipOnResetAndDestruction) {
  int deaths = 0;
  {
    StringTable owner(3, true);
    for (const char* k : {"a", "b", "c"}) ASSERT_TRUE(owner.Add(new Node(k, &deaths)));
    owner.Reset();
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(owner.GetRegisterNum(), 0);
    EXPECT_EQ(owner.HashNum(), 3);
    EXPECT_EQ(owner.Find("a"), nullptr);
    ASSERT_TRUE(owner.Add(new Node("d", &deaths)));
  }
  EXPECT_EQ(deaths, 4);

  deaths = 0;
  Node kept("k", &deaths);
  {
    StringTable borrower(3, false);
    ASSERT_TRUE(borrower.Add(&kept));
  }
  EXPECT_EQ(deaths, 0);
  EXPECT_FALSE(kept.IsLinked());
}

// A table without buckets refuses registration and finds nothing; Init below 1 fails.
TEST(THashTblT, UninitialisedTable) {
  StringTable t(0);
  Node a("a");
  EXPECT_FALSE(t.Add(&a));
  EXPECT_EQ(t.Find("a"), nullptr);
  EXPECT_FALSE(t.Init(0));
  EXPECT_TRUE(t.Init(5));
  EXPECT_TRUE(t.Add(&a));
}

}  // namespace
}  // namespace tvc
