// The 39 statistics counters of one phase, counted by the thread that does the work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/trans_info.h"

namespace tvc {

// Relaxed atomics: each counter is added to by the working threads and copied by
// GetTransInfo at any time; a copy may mix values from slightly different moments, which the
// next poll corrects.
class Counters {
 public:
  Counters() { Clear(); }
  void Clear() {
    for (auto& x : v_) x.store(0, std::memory_order_relaxed);
  }
  void Add(CounterIdx idx, int64_t n) { v_[idx].fetch_add(n, std::memory_order_relaxed); }
  void Set(CounterIdx idx, int64_t n) { v_[idx].store(n, std::memory_order_relaxed); }
  int64_t Get(CounterIdx idx) const { return v_[idx].load(std::memory_order_relaxed); }
  // The whole block, with the three sums computed.
  void CopyTo(TotalTrans* t) const {
    int64_t vals[C_count];
    for (size_t i = 0; i < C_count; ++i) vals[i] = v_[i].load(std::memory_order_relaxed);
    static_assert(sizeof(vals) == sizeof(TotalTrans));
    std::memcpy(static_cast<void*>(t), vals, sizeof vals);
    t->ComputeSums();
  }

 private:
  std::atomic<int64_t> v_[C_count];
};

}  // namespace tvc
