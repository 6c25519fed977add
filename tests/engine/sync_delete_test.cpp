// The payload of a sync's REQ_DELETE: what the reader packs is what the writer reads, and a
// request without the trailer (or a damaged one) is recognised instead of read past its end.
#include "engine/sync_delete.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tvc {
namespace {

// A request in memory: the header, then `payload`, as the ring lays it out.
std::vector<char> Request(const std::vector<char>& payload) {
  std::vector<char> buf(sizeof(ReqHeader) + payload.size() + 8, 0);
  auto* h = reinterpret_cast<ReqHeader*>(buf.data());
  h->reqSize = static_cast<uint32_t>(sizeof(ReqHeader) + payload.size());
  std::memcpy(buf.data() + sizeof(ReqHeader), payload.data(), payload.size());
  return buf;
}

FileStat* Stat(std::vector<char>* storage, const char* name) {
  storage->assign(kFileStatFixed + 64, 0);
  auto* st = reinterpret_cast<FileStat*>(storage->data());
  std::strcpy(st->cFileName, name);
  st->minSize = Align8(kFileStatFixed + std::strlen(name) + 1);
  st->filterResult = 3;
  return st;
}

// The record, the source index and the relative directory come back as they were packed.
TEST(SyncDeletePayload, RoundTrip) {
  std::vector<char> storage;
  FileStat* st = Stat(&storage, "gone");
  for (const char* rel : {"", "a/", "a/b c/d/"}) {
    std::vector<char> req = Request(PackSyncDelete(*st, 7, rel));
    auto* h = reinterpret_cast<ReqHeader*>(req.data());
    int32_t idx = -1;
    std::string relDir = "x";
    ASSERT_TRUE(UnpackSyncDelete(h, &idx, &relDir)) << rel;
    EXPECT_EQ(idx, 7);
    EXPECT_EQ(relDir, rel);
    EXPECT_STREQ(h->stat()->cFileName, "gone");
    EXPECT_EQ(h->stat()->filterResult, 3);
  }
}

// A bare record (the test write mode's REQ_DELETE) and a cut-off path are refused.
TEST(SyncDeletePayload, MissingOrCutTrailerIsRefused) {
  std::vector<char> storage;
  FileStat* st = Stat(&storage, "gone");
  std::vector<char> bare(storage.begin(), storage.begin() + st->minSize);
  std::vector<char> req = Request(bare);
  int32_t idx;
  std::string relDir;
  EXPECT_FALSE(UnpackSyncDelete(reinterpret_cast<ReqHeader*>(req.data()), &idx, &relDir));

  std::vector<char> cut = PackSyncDelete(*st, 1, "dir/sub/");
  cut.resize(cut.size() - 3);
  req = Request(cut);
  EXPECT_FALSE(UnpackSyncDelete(reinterpret_cast<ReqHeader*>(req.data()), &idx, &relDir));
}

}  // namespace
}  // namespace tvc
