// A first-in first-out ring of variable-size entries on one VBuf, shared between a producer
// and a consumer thread. Entries are placed without heap allocation.
//
// Each entry is a 16-byte header followed by its data. The neighbours are 32-bit offsets from
// Buf() (so the list is limited to maxSize < 4 GiB): an entry of n data bytes occupies
// EntrySize(n) = (n + 27) & ~7 bytes, which always leaves room for the header and the data.
// Entries start at multiples of 8.
//
// Every operation must be made under the list's lock (Lock/UnLock); producer and consumer
// signal each other with Notify. A full list is not an error: the producer compares
// RemainSize() with what it needs and waits until the consumer has freed entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/condition.h"
#include "support/vbuf.h"

namespace tvc {

class DataList : public VBuf {
 public:
  struct Head {
    uint32_t older;  // offset of the older neighbour, kNone for the oldest
    uint32_t newer;  // offset of the newer neighbour, kNone for the newest
    uint32_t size;   // bytes of the whole entry, header included
    uint32_t zero;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
    size_t DataSize() const { return size - sizeof(Head); }
  };
  static_assert(sizeof(Head) == 16);
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // A producer that needs room waits while the free space is not above this.
  static constexpr size_t kWaitThreshold = 0x12000;
  static constexpr size_t kRemainMargin = 28;

  static constexpr size_t EntrySize(size_t dataBytes) { return (dataBytes + 27) & ~size_t{7}; }

  DataList() = default;
  ~DataList() override { UnInit(); }

  // Reserves maxSize, commits commitSize, empties the list. False when maxSize is 4 GiB or
  // more (offsets are 32-bit) or the memory cannot be had.
  bool Init(size_t commitSize, size_t maxSize, size_t sizeHint);
  // Empties the list and frees the buffer.
  void UnInit();

  // Appends an entry for `dataBytes` at the newest end; null when no contiguous room is left
  // (or the pages for it cannot be committed).
  Head* Alloc(size_t dataBytes);
  // The oldest entry, or null.
  Head* Get();
  // Removes the oldest entry (no-op when empty).
  void Free();
  // Largest contiguous free region minus kRemainMargin (never below 0): a producer whose
  // entry data is at most this can Alloc it.
  size_t RemainSize() const;
  int Num() const { return num_; }
  size_t SizeHint() const { return sizeHint_; }

  void Lock() { cv_.Lock(); }
  void UnLock() { cv_.UnLock(); }
  bool Wait(uint32_t ms) { return cv_.Wait(ms); }
  void Notify() { cv_.Notify(); }

 private:
  Head* At(uint32_t off) const { return reinterpret_cast<Head*>(Buf() + off); }
  size_t EndOf(uint32_t off) const { return off + At(off)->size; }
  bool CommitUpTo(size_t end);

  uint32_t top_ = kNone;   // newest entry
  uint32_t head_ = kNone;  // oldest entry
  int num_ = 0;
  size_t sizeHint_ = 0;
  Condition cv_;
};

}  // namespace tvc
