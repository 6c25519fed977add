// The 8192-byte block of shared memory that running instances coordinate through.
//
// Layout (little-endian):
//   0     u32  size        8192
//   4     u32  version     1
//   8     u16  procNum     records in use in the process table
//   10    u16  netNum      entries in use in the network table (high-water mark)
//   12    u16  procSeq     last instance id handed out (16-bit, wraps, never 0)
//   14    u16  localNum    entries in use in the local table (high-water mark)
//   16    48   reserved, zero
//   64    38 x 16          network table, entry i = drive slot 26 + i
//   672   428 x 16         process table, records in arrival order
//   7520  26 x 16          local table, entry i = drive slot i
//   7936  256 x 1          cpuUse: running instances assigned to each logical processor
// The process and local tables together fill the 454 records of space after the network
// table: the last 26 records' worth holds the local table, so every other offset keeps its
// place. Table entries (network and local): u32 key low, u32 key high (0 = free), u32
// lastTick, u32 reserved. Process records: u16 id, u16 state (1 RUN, 2 WAIT), u32 lastTick,
// u32 drive mask low, u32 drive mask high.
//
// The block may be written by any instance of the user, so every count read from it is clamped
// to its table's capacity before use. All access happens under the table lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvc {

class SharedBlock {
 public:
  static constexpr uint32_t kSize = 8192;
  static constexpr uint32_t kVersion = 1;
  static constexpr size_t kNetTableOffset = 64;
  static constexpr int kNetCapacity = 38;
  static constexpr size_t kProcTableOffset = 672;
  static constexpr int kProcCapacity = 428;
  static constexpr size_t kLocalTableOffset = 7520;
  static constexpr int kLocalCapacity = 26;
  static constexpr size_t kCpuUseOffset = 7936;
  static constexpr int kCpuCapacity = 256;
  static constexpr size_t kEntrySize = 16;

  explicit SharedBlock(void* base) : p_(static_cast<uint8_t*>(base)) {}

  uint32_t size() const { return Get32(0); }
  uint32_t version() const { return Get32(4); }
  // Writes size and version and sets every count to 0 (a new block is all zero anyway).
  void Initialize();

  int procNum() const { return Clamp(Get16(8), kProcCapacity); }
  void set_procNum(int n) { Put16(8, static_cast<uint16_t>(n)); }
  int netNum() const { return Clamp(Get16(10), kNetCapacity); }
  void set_netNum(int n) { Put16(10, static_cast<uint16_t>(n)); }
  uint16_t procSeq() const { return Get16(12); }
  void set_procSeq(uint16_t v) { Put16(12, v); }
  int localNum() const { return Clamp(Get16(14), kLocalCapacity); }
  void set_localNum(int n) { Put16(14, static_cast<uint16_t>(n)); }

  // Process record i (0 <= i < kProcCapacity).
  uint16_t procId(int i) const { return Get16(Proc(i)); }
  uint16_t procState(int i) const { return Get16(Proc(i) + 2); }
  uint32_t procTick(int i) const { return Get32(Proc(i) + 4); }
  uint64_t procMask(int i) const {
    return Get32(Proc(i) + 8) | uint64_t{Get32(Proc(i) + 12)} << 32;
  }
  void set_procId(int i, uint16_t v) { Put16(Proc(i), v); }
  void set_procState(int i, uint16_t v) { Put16(Proc(i) + 2, v); }
  void set_procTick(int i, uint32_t v) { Put32(Proc(i) + 4, v); }
  void set_procMask(int i, uint64_t m);
  // Removes record i: the following records move one place down, procNum decreases.
  void RemoveProc(int i);

  // A key table (network or local) inside the block.
  class Table {
   public:
    Table(SharedBlock* b, size_t offset, size_t countOffset, int capacity)
        : b_(b), offset_(offset), countOffset_(countOffset), capacity_(capacity) {}
    int capacity() const { return capacity_; }
    int num() const { return Clamp(b_->Get16(countOffset_), capacity_); }
    void set_num(int n) { b_->Put16(countOffset_, static_cast<uint16_t>(n)); }
    uint64_t key(int i) const { return b_->Get32(At(i)) | uint64_t{b_->Get32(At(i) + 4)} << 32; }
    uint32_t tick(int i) const { return b_->Get32(At(i) + 8); }
    void Set(int i, uint64_t key, uint32_t tick);

   private:
    size_t At(int i) const { return offset_ + static_cast<size_t>(i) * kEntrySize; }
    SharedBlock* b_;
    size_t offset_, countOffset_;
    int capacity_;
  };
  Table netTable() { return Table(this, kNetTableOffset, 10, kNetCapacity); }
  Table localTable() { return Table(this, kLocalTableOffset, 14, kLocalCapacity); }

  uint8_t* cpuUse() { return p_ + kCpuUseOffset; }
  const uint8_t* data() const { return p_; }

 private:
  static int Clamp(int v, int cap) { return v > cap ? cap : v; }
  static size_t Proc(int i) { return kProcTableOffset + static_cast<size_t>(i) * kEntrySize; }
  uint16_t Get16(size_t off) const { return static_cast<uint16_t>(p_[off] | p_[off + 1] << 8); }
  uint32_t Get32(size_t off) const {
    return p_[off] | uint32_t{p_[off + 1]} << 8 | uint32_t{p_[off + 2]} << 16 |
           uint32_t{p_[off + 3]} << 24;
  }
  void Put16(size_t off, uint16_t v);
  void Put32(size_t off, uint32_t v);

  uint8_t* p_;
};

}  // namespace tvc
