/*
 * Writes a chunk's test pattern one 8-byte unit at a time, each unit chosen by its position within
 * the chunk.
 */
#include "engine/test_pattern.h"

#include <cstring>

namespace tvc {

namespace {

constexpr int64_t kUnit = 8;
constexpr int64_t kMarkerSpacing = 800;
constexpr int64_t kMinPatternLen = 32;

// Bytes go lowest first, so a unit is little-endian on any host.
inline void Store(char* p, uint64_t v) {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  std::memcpy(p, b, sizeof b);
}

inline uint64_t Marker(uint16_t mark, uint64_t fileId) {
  return mark | ((fileId & 0xffffffffffffULL) << 16);
}

inline uint64_t OffsetUnit(int64_t off) {
  uint64_t u = static_cast<uint64_t>(off);
  uint64_t high = (u >> 32) | kTestOffsetTag;
  return (high << 32) | (u & 0xffffffffULL);
}

}  // namespace

void FillTestPattern(char* buf, int64_t len, int64_t fileOff, uint64_t fileId) {
  if (len < kMinPatternLen) return;
  // For len 35, len/8 is 4 and last is 24: the loop fills units 0, 8 and 16, the end marker goes
  // at 24, and bytes 32 to 34 stay as they were.
  const int64_t last = (len / kUnit - 1) * kUnit;
  for (int64_t i = 0; i < last; i += kUnit) {
    uint64_t v;
    if (i == 0)
      v = Marker(kTestMarkStart, fileId);
    else if (i % kMarkerSpacing == 0)
      v = Marker(kTestMarkMiddle, fileId);
    else
      v = OffsetUnit(fileOff + i);
    Store(buf + i, v);
  }
  Store(buf + last, Marker(kTestMarkEnd, fileId));
}

}  // namespace tvc
