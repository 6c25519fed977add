/*
 * Writes the shared block's header and records byte by byte in little-endian order, and keeps the
 * process table packed when a record leaves. The static_asserts check that the four regions follow
 * one another without gap or overlap and end exactly at kSize.
 */
#include "share/shared_block.h"

#include <cstring>

namespace tvc {

// The network table ends where the process table starts: 64 + 38 × 16 = 672.
static_assert(SharedBlock::kNetTableOffset + SharedBlock::kNetCapacity * SharedBlock::kEntrySize ==
              SharedBlock::kProcTableOffset);
static_assert(SharedBlock::kProcTableOffset +
                  SharedBlock::kProcCapacity * SharedBlock::kEntrySize ==
              SharedBlock::kLocalTableOffset);
static_assert(SharedBlock::kLocalTableOffset +
                  SharedBlock::kLocalCapacity * SharedBlock::kEntrySize ==
              SharedBlock::kCpuUseOffset);
// The cpu counters fill the last 256 bytes: 7936 + 256 = 8192.
static_assert(SharedBlock::kCpuUseOffset + SharedBlock::kCpuCapacity == SharedBlock::kSize);

void SharedBlock::Initialize() {
  Put32(0, kSize);
  Put32(4, kVersion);
  set_procNum(0);
  set_netNum(0);
  set_procSeq(0);
  set_localNum(0);
}

void SharedBlock::set_procMask(int i, uint64_t m) {
  Put32(Proc(i) + 8, static_cast<uint32_t>(m));
  Put32(Proc(i) + 12, static_cast<uint32_t>(m >> 32));
}

void SharedBlock::RemoveProc(int i) {
  int n = procNum();
  if (i < 0 || i >= n) return;
  // Shifting the later records down keeps them in arrival order, so index order stays the order of
  // waiting.
  std::memmove(p_ + Proc(i), p_ + Proc(i + 1), static_cast<size_t>(n - i - 1) * kEntrySize);
  std::memset(p_ + Proc(n - 1), 0, kEntrySize);
  set_procNum(n - 1);
}

void SharedBlock::Table::Set(int i, uint64_t key, uint32_t tick) {
  b_->Put32(At(i), static_cast<uint32_t>(key));
  b_->Put32(At(i) + 4, static_cast<uint32_t>(key >> 32));
  b_->Put32(At(i) + 8, tick);
  b_->Put32(At(i) + 12, 0);
}

void SharedBlock::Put16(size_t off, uint16_t v) {
  p_[off] = static_cast<uint8_t>(v);
  p_[off + 1] = static_cast<uint8_t>(v >> 8);
}

void SharedBlock::Put32(size_t off, uint32_t v) {
  for (int b = 0; b < 4; ++b) p_[off + static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
}

}  // namespace tvc
