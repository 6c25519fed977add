#include "support/data_list.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tvc {
namespace {

TEST(DataList, EntrySizes) {
  struct Case {
    size_t data, entry;
  } cases[] = {{0, 24}, {1, 24}, {4, 24}, {5, 32}, {12, 32}, {13, 40}, {100, 120}};
  for (const Case& c : cases) EXPECT_EQ(DataList::EntrySize(c.data), c.entry) << c.data;
}

// One step of a producer/consumer sequence on a 256-byte list.
struct Step {
  const char* what;
  enum { kAlloc, kFree } op;
  size_t n;            // data bytes for kAlloc
  long offset;         // expected entry offset, -1 = null
  size_t remainAfter;  // RemainSize() afterwards
};

// Placement, wrap-around and refusal, with RemainSize (largest free region minus 28).
TEST(DataList, AllocWrapAndRemain) {
  DataList list;
  ASSERT_TRUE(list.Init(256, 256, 4096));
  EXPECT_EQ(list.RemainSize(), 256u - 28);
  const Step steps[] = {
      {"first entry at the start", Step::kAlloc, 100, 0, 256 - 120 - 28},
      {"second right after the first", Step::kAlloc, 100, 120, 0},
      {"no room after top, head region too small", Step::kAlloc, 100, -1, 0},
      {"freeing the oldest opens the head region", Step::kFree, 0, 0, 120 - 28},
      {"wraps to the start once the head region is big enough", Step::kAlloc, 100, 0, 0},
      {"wrapped: nothing fits between top and head", Step::kAlloc, 1, -1, 0},
      {"freeing the old head unwraps", Step::kFree, 0, 0, 256 - 120 - 28},
      {"placed after top again", Step::kAlloc, 108, 120, 0},
      {"freeing the wrapped entry leaves the region before the head", Step::kFree, 0, 0, 120 - 28},
      {"empty list", Step::kFree, 0, 0, 256 - 28},
      {"an empty list starts at the beginning", Step::kAlloc, 4, 0, 256 - 24 - 28},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.op == Step::kAlloc) {
      DataList::Head* e = list.Alloc(s.n);
      if (s.offset < 0) {
        EXPECT_EQ(e, nullptr);
      } else {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(reinterpret_cast<char*>(e) - list.Buf(), s.offset);
        EXPECT_EQ(e->size, DataList::EntrySize(s.n));
        memset(e->Data(), 0xAB, s.n);  // the full data must be writable
      }
    } else {
      list.Free();
    }
    EXPECT_EQ(list.RemainSize(), s.remainAfter);
  }
  EXPECT_EQ(list.Num(), 1);
}

// Filling an entry's data completely never touches the next entry's header: the 16-byte
// header leaves room for n data bytes in (n + 27) & ~7 bytes.
TEST(DataList, DataNeverOverrunsNeighbour) {
  DataList list;
  ASSERT_TRUE(list.Init(4096, 4096, 4096));
  for (size_t n : {1, 4, 5, 12, 13, 20}) {
    DataList::Head* a = list.Alloc(n);
    DataList::Head* b = list.Alloc(n);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(a->DataSize(), n);
    memset(a->Data(), 0xFF, n);
    EXPECT_EQ(b->older, static_cast<uint32_t>(reinterpret_cast<char*>(a) - list.Buf()));
    EXPECT_EQ(b->newer, DataList::kNone);
    EXPECT_EQ(b->size, DataList::EntrySize(n));
    EXPECT_EQ(b->zero, 0u);
    list.Free();
    list.Free();
  }
}

// FIFO order, and pages committed on demand up to the maximum.
TEST(DataList, FifoAcrossCommittedPages) {
  DataList list;
  ASSERT_TRUE(list.Init(4096, 64 * 1024, 4096));
  int made = 0;
  while (list.RemainSize() >= 1000) {
    DataList::Head* e = list.Alloc(1000);
    ASSERT_NE(e, nullptr);
    memset(e->Data(), made, 1000);
    ++made;
  }
  EXPECT_GT(made, 50);
  EXPECT_GT(list.Size(), 4096u);
  EXPECT_LE(list.Size(), list.MaxSize());
  for (int i = 0; i < made; ++i) {
    DataList::Head* e = list.Get();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<unsigned char>(e->Data()[999]), static_cast<unsigned char>(i));
    list.Free();
  }
  EXPECT_EQ(list.Get(), nullptr);
  EXPECT_EQ(list.Num(), 0);
}

TEST(DataList, RefusesFourGiB) {
  DataList list;
  EXPECT_FALSE(list.Init(4096, size_t{1} << 32, 4096));
  EXPECT_EQ(list.Alloc(1), nullptr);  // nothing reserved
}

}  // namespace
}  // namespace tvc
