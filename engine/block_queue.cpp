/*
 * Carves one committed memory region into equal, aligned buffers and passes filled blocks from
 * producer to consumer under one mutex and condition variable. free_ is a stack of buffer pointers
 * and blocks_ a FIFO of posted blocks. taken_ counts blocks the consumer holds, so WaitDrained can
 * tell finished work from work merely taken. Each change of state signals every waiter, and each
 * wait is bounded so the abort flag is tested again.
 */
#include "engine/block_queue.h"

#include <algorithm>

#include "platform/memory.h"

namespace tvc {

namespace {
constexpr int kWaitMs = 100;
}  // namespace

BlockQueue::~BlockQueue() {
  Free();
}

bool BlockQueue::Init(size_t count, size_t bufSize, size_t align) {
  // Free takes the lock itself, so it runs before the lock here; a second Init releases the
  // earlier pool.
  Free();
  MutexLock lock(&mu_);
  align = std::max(align, platform::PageSize());
  // Rounds the buffer up to whole alignment units: bufSize 100000 with align 4096 gives stride
  // 102400.
  size_t stride = (bufSize + align - 1) / align * align;
  // The extra align bytes leave room to move the start up to the first aligned address.
  size_t bytes = stride * count + align;
  char* raw = static_cast<char*>(platform::ReserveMemory(bytes));
  if (!raw || !platform::CommitMemory(raw, bytes)) {
    // A reservation whose commit failed is given back, so nothing is held on failure.
    if (raw) platform::ReleaseMemory(raw, bytes);
    return false;
  }
  pool_ = raw;
  poolBytes_ = bytes;
  bufSize_ = bufSize;
  auto base = reinterpret_cast<uintptr_t>(raw);
  // The outer modulo makes the shift 0 when raw is already aligned, rather than a whole align.
  char* first = raw + ((align - base % align) % align);
  for (size_t i = 0; i < count; ++i) free_.push_back(first + i * stride);
  return true;
}

void BlockQueue::Free() {
  MutexLock lock(&mu_);
  blocks_.clear();
  free_.clear();
  taken_ = 0;
  if (pool_) platform::ReleaseMemory(pool_, poolBytes_);
  pool_ = nullptr;
  poolBytes_ = 0;
}

char* BlockQueue::AcquireBuffer() {
  MutexLock lock(&mu_);
  while (free_.empty()) {
    if (Aborted()) return nullptr;
    cond_.WaitFor(kWaitMs);
  }
  // Tested again after a buffer came free, so an aborting job gets null even then.
  if (Aborted()) return nullptr;
  char* b = free_.back();
  free_.pop_back();
  return b;
}

char* BlockQueue::TryAcquire() {
  MutexLock lock(&mu_);
  if (free_.empty()) return nullptr;
  char* b = free_.back();
  free_.pop_back();
  return b;
}

void BlockQueue::ReturnBuffer(char* buf) {
  if (!buf) return;
  MutexLock lock(&mu_);
  free_.push_back(buf);
  cond_.SignalAll();
}

void BlockQueue::Post(CalcBlock block) {
  MutexLock lock(&mu_);
  blocks_.push_back(std::move(block));
  cond_.SignalAll();
}

bool BlockQueue::WaitDrained() {
  MutexLock lock(&mu_);
  while (!blocks_.empty() || taken_ > 0) {
    if (Aborted()) return false;
    cond_.WaitFor(kWaitMs);
  }
  return true;
}

bool BlockQueue::Take(CalcBlock* out) {
  MutexLock lock(&mu_);
  while (blocks_.empty()) {
    if (Aborted()) return false;
    cond_.WaitFor(kWaitMs);
  }
  *out = std::move(blocks_.front());
  blocks_.pop_front();
  ++taken_;
  return true;
}

void BlockQueue::Done(CalcBlock* block) {
  MutexLock lock(&mu_);
  if (block->data) free_.push_back(block->data);
  block->data = nullptr;
  block->obj.reset();
  // Signalled so that WaitDrained sees taken_ fall and AcquireBuffer sees the returned buffer.
  --taken_;
  cond_.SignalAll();
}

void BlockQueue::WakeAll() {
  MutexLock lock(&mu_);
  cond_.SignalAll();
}

}  // namespace tvc
