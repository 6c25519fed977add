// StatBuf: a growable packed sequence of FileStat records. Records never move once placed: the
// storage is reserved whole and committed as it grows. Owned and used by one thread at a time.
#pragma once

#include <cstddef>

#include "engine/file_stat.h"

namespace tvc {

class StatBuf {
 public:
  StatBuf() = default;
  ~StatBuf();
  StatBuf(const StatBuf&) = delete;
  StatBuf& operator=(const StatBuf&) = delete;

  // Reserves `reserve` bytes (rounded up to pages); false when the system refuses.
  bool Init(size_t reserve);
  void Free();
  // Room for a record of `bytes` at the end; null when the reserve is exhausted.
  FileStat* Reserve(size_t bytes);
  void Commit(size_t bytes) { used_ += bytes; }
  size_t used() const { return used_; }
  void SetUsed(size_t u) { used_ = u; }
  FileStat* At(size_t off) const { return reinterpret_cast<FileStat*>(base_ + off); }

 private:
  char* base_ = nullptr;
  size_t reserved_ = 0;
  size_t committed_ = 0;
  size_t used_ = 0;
};

}  // namespace tvc
