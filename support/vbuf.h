// A buffer that never moves: address space reserved up front, memory committed on demand.
//
// Big per-job buffers are sized from settings that may reach hundreds of MiB and some grow
// while the job runs. Reserving the whole range once keeps them contiguous without copying,
// leaves untouched memory uncommitted, and one never-committed guard page after maxSize
// makes a run past the end fault at once instead of corrupting a neighbour.
//
// No locking: the owner serialises use.
#pragma once

#include <cstddef>

namespace tvc {

class VBuf {
 public:
  // Empty; with either size non-zero, calls AllocBuf(commitSize, maxSize).
  explicit VBuf(size_t commitSize = 0, size_t maxSize = 0);
  virtual ~VBuf();
  VBuf(const VBuf&) = delete;
  VBuf& operator=(const VBuf&) = delete;

  // Frees an earlier range, reserves maxSize (0: commitSize) plus a guard page, and commits
  // commitSize bytes with Grow. False (object empty) when the reservation or commit fails or
  // commitSize exceeds maxSize.
  bool AllocBuf(size_t commitSize, size_t maxSize = 0);
  // Commits `bytes` more right after the committed part (whole pages are committed, `Size`
  // grows by exactly `bytes`). False, with nothing changed, when Size() + bytes would exceed
  // MaxSize() or the system refuses. Growing by 0 succeeds.
  bool Grow(size_t bytes);
  // Releases the whole range and clears every field.
  void FreeBuf();

  char* Buf() const { return buf_; }
  size_t Size() const { return size_; }
  size_t UsedSize() const { return usedSize_; }
  size_t MaxSize() const { return maxSize_; }
  void SetUsedSize(size_t used) { usedSize_ = used; }
  void AddUsedSize(size_t add) { usedSize_ += add; }
  size_t RemainSize() const { return size_ - usedSize_; }

  // Would announce the range to a crash reporter so that its contents go into crash dumps.
  // There is no crash reporter on this platform; the flag is kept for callers that set it.
  void SetDump(bool dump) { dump_ = dump; }
  bool Dump() const { return dump_; }

 private:
  char* buf_ = nullptr;
  size_t size_ = 0;       // bytes committed for the owner
  size_t committed_ = 0;  // bytes actually committed (whole pages)
  size_t usedSize_ = 0;
  size_t maxSize_ = 0;
  size_t reserved_ = 0;
  bool dump_ = false;
};

}  // namespace tvc
