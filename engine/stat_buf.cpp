/*
 * Reserves address space once and commits pages as it grows, so records keep their address until
 * Free. Reserve hands out room at used_ without moving it; only Commit advances it. A second
 * Reserve without a Commit therefore returns the same place.
 */
#include "engine/stat_buf.h"

#include <algorithm>

#include "platform/memory.h"

namespace tvc {

StatBuf::~StatBuf() {
  Free();
}

bool StatBuf::Init(size_t reserve) {
  Free();
  size_t page = platform::PageSize();
  reserve = (reserve + page - 1) / page * page;
  base_ = static_cast<char*>(platform::ReserveMemory(reserve));
  if (!base_) return false;
  reserved_ = reserve;
  committed_ = 0;
  used_ = 0;
  return true;
}

void StatBuf::Free() {
  if (base_) platform::ReleaseMemory(base_, reserved_);
  base_ = nullptr;
  reserved_ = committed_ = used_ = 0;
}

FileStat* StatBuf::Reserve(size_t bytes) {
  if (!base_) return nullptr;
  if (used_ + bytes > committed_) {
    // Grow in 256 KiB steps so that huge directories need no reallocation and records never
    // move.
    size_t want = std::max(used_ + bytes, committed_ + 256 * 1024);
    // 0x3ffff rounds up to 256 KiB. With 300 KiB used, 10 KiB wanted and 256 KiB committed, the
    // commit grows to 512 KiB.
    want = std::min((want + 0x3ffff) & ~size_t{0x3ffff}, reserved_);
    if (want < used_ + bytes) return nullptr;
    if (!platform::CommitMemory(base_ + committed_, want - committed_)) return nullptr;
    committed_ = want;
  }
  return reinterpret_cast<FileStat*>(base_ + used_);
}

}  // namespace tvc
