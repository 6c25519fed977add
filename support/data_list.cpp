/*
 * Manages the ring's two ends as offsets: Alloc links a new entry after the newest (top_) and Free
 * unlinks the oldest (head_), so entries leave in the order they came. Pages are committed in
 * 4096-byte steps only as the newest end first reaches them.
 */
#include "support/data_list.h"

#include <algorithm>

namespace tvc {
namespace {

constexpr size_t kCommitUnit = 4096;

}  // namespace

bool DataList::Init(size_t commitSize, size_t maxSize, size_t sizeHint) {
  UnInit();
  if (maxSize == 0) maxSize = commitSize;
  // Offsets and sizes are stored as 32-bit values, and kNone takes the top value.
  if (maxSize >= (size_t{1} << 32)) return false;
  sizeHint_ = sizeHint;
  return AllocBuf(commitSize, maxSize);
}

void DataList::UnInit() {
  top_ = head_ = kNone;
  num_ = 0;
  FreeBuf();
}

bool DataList::CommitUpTo(size_t end) {
  if (end <= Size()) return true;
  // Rounds up to a whole commit unit, capped at MaxSize: an end of 5000 commits up to 8192.
  size_t target = std::min((end + kCommitUnit - 1) / kCommitUnit * kCommitUnit, MaxSize());
  return Grow(target - Size());
}

DataList::Head* DataList::Alloc(size_t dataBytes) {
  if (!Buf() || dataBytes >= MaxSize()) return nullptr;
  size_t s = EntrySize(dataBytes);
  size_t pos;
  if (top_ == kNone) {
    if (s > MaxSize() || !CommitUpTo(s)) return nullptr;
    pos = 0;
  } else {
    size_t p = EndOf(top_);
    if (top_ >= head_) {  // not wrapped: free space after top and before head
      if (p + s < MaxSize()) {
        if (!CommitUpTo(p + s)) return nullptr;
        pos = p;
      } else if (head_ >= s) {
        pos = 0;  // this region held entries before, so it is committed
      } else {
        return nullptr;
      }
    } else {  // wrapped: free space between top and head only
      // The test is strictly "greater", so a new entry may end exactly where head_ begins.
      if (p + s > head_) return nullptr;
      pos = p;
    }
  }
  Head* e = At(static_cast<uint32_t>(pos));
  e->older = top_;
  e->newer = kNone;
  e->size = static_cast<uint32_t>(s);
  e->zero = 0;
  if (top_ != kNone) At(top_)->newer = static_cast<uint32_t>(pos);
  top_ = static_cast<uint32_t>(pos);
  if (head_ == kNone) head_ = top_;
  ++num_;
  return e;
}

DataList::Head* DataList::Get() {
  return head_ == kNone ? nullptr : At(head_);
}

void DataList::Free() {
  if (head_ == kNone) return;
  uint32_t newer = At(head_)->newer;
  if (newer != kNone) {
    At(newer)->older = kNone;
  } else {
    top_ = kNone;
  }
  head_ = newer;
  --num_;
}

size_t DataList::RemainSize() const {
  size_t free;
  if (top_ == kNone) {
    free = MaxSize();
  } else if (top_ < head_) {
    free = head_ - EndOf(top_);
  } else {
    // Not wrapped: the larger of the tail after top and the space before head, because Alloc tries
    // both.
    free = std::max(MaxSize() - EndOf(top_), static_cast<size_t>(head_));
  }
  return free > kRemainMargin ? free - kRemainMargin : 0;
}

}  // namespace tvc
