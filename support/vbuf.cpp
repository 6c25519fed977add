/*
 * VBuf reserves a fixed address range once and commits pages inside it as Grow asks, so Buf()
 * never changes until FreeBuf releases the range.
 */
#include "support/vbuf.h"

#include <cstdint>

#include "platform/memory.h"

namespace tvc {
namespace {

// For example, n=5000 with a 4096-byte page gives 8192, and n=0 gives 0.
size_t RoundUp(size_t n, size_t page) {
  return (n + page - 1) / page * page;
}

}  // namespace

VBuf::VBuf(size_t commitSize, size_t maxSize) {
  if (commitSize || maxSize) AllocBuf(commitSize, maxSize);
}

VBuf::~VBuf() {
  FreeBuf();
}

bool VBuf::AllocBuf(size_t commitSize, size_t maxSize) {
  FreeBuf();
  if (maxSize == 0) maxSize = commitSize;
  size_t page = platform::PageSize();
  // Capping maxSize at SIZE_MAX/2 keeps the rounding and the added guard page from wrapping
  // around.
  if (commitSize > maxSize || maxSize > SIZE_MAX / 2) return false;
  // For example, maxSize=10000 with 4096-byte pages reserves 12288+4096=16384 bytes.
  size_t reserve = RoundUp(maxSize, page) + page;  // the last page is never committed
  buf_ = static_cast<char*>(platform::ReserveMemory(reserve));
  if (!buf_) return false;
  reserved_ = reserve;
  maxSize_ = maxSize;
  if (!Grow(commitSize)) {
    FreeBuf();
    return false;
  }
  return true;
}

bool VBuf::Grow(size_t bytes) {
  // Comparing against maxSize_ - size_ avoids overflowing size_ + bytes; it relies on size_ never
  // exceeding maxSize_.
  if (!buf_ || bytes > maxSize_ - size_) return false;
  // For example, if size_ is 5000 and bytes is 100, want is 8192; if that many bytes are already
  // committed, nothing new is committed.
  size_t want = RoundUp(size_ + bytes, platform::PageSize());
  if (want > committed_) {
    if (!platform::CommitMemory(buf_ + committed_, want - committed_)) return false;
    committed_ = want;
  }
  size_ += bytes;
  return true;
}

void VBuf::FreeBuf() {
  if (buf_) platform::ReleaseMemory(buf_, reserved_);
  buf_ = nullptr;
  size_ = committed_ = usedSize_ = maxSize_ = reserved_ = 0;
}

}  // namespace tvc
