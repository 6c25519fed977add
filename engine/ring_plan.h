// Arithmetic of the main ring buffer: how large the next request may be, where it goes, and
// whether that space is free. Pure functions on plain values, so that the allocator's rules
// can be tested without threads; ReqRing::Alloc drives them under the request lock.
#pragma once

#include <cstdint>

namespace tvc {

inline constexpr int64_t kKiB = 1024;
inline constexpr int64_t kMiB = 1024 * 1024;

// Positions in the ring, as offsets from its base. Everything from freeOff (inclusive, going
// forward and wrapping) up to usedOff is in use while `outstanding` requests are not released.
struct RingState {
  int64_t size = 0;        // bytes of the ring
  int64_t usedOff = 0;     // where the next allocation may start
  int64_t freeOff = 0;     // end of the oldest released request
  int64_t lastReqEnd = 0;  // end of the newest queued request
  int outstanding = 0;     // allocated and not yet released requests
};

struct IoUnitParams {
  uint32_t waitLv = 0;      // speed-control level (0 = full speed)
  bool autoSlowIo = false;  // AUTOSLOW_IO
  int64_t maxReadSize = 0;  // largest single read of the reader
  bool ovlEnabled = false;  // several I/Os in flight allowed (maxOvlNum >= 2)
  bool ovlBlocked = false;  // a card reader without SDCARD_OVL on either side
  int maxOvlNum = 1;
  int64_t maxOvlSize = 0;
};

// Largest data size of one request for a file of fileSize bytes: smaller units while
// throttled, and middle-sized files split into about min(maxOvlNum, 20) pieces so that several
// reads are in flight even for files below maxOvlSize.
int64_t IoUnit(const IoUnitParams& p, int64_t fileSize);

enum class PlaceKind {
  kFits,    // placed at the current position
  kShrunk,  // placed at the current position with a smaller data area (caller asks again)
  kWrap,    // must start over at offset 0
};

struct Placement {
  PlaceKind kind = PlaceKind::kFits;
  int64_t start = 0;     // offset of the data area
  int64_t dataArea = 0;  // bytes of the data area (multiple of sectorSize)
  int64_t total = 0;     // dataArea + headerSize
};

// Where a request with headerSize bytes of header and payload and `want` data bytes (at most
// `unit`) goes, starting from usedOff. headerSize is a multiple of 8.
Placement PlanPlacement(const RingState& r, int64_t memAlign, int64_t sectorSize,
                        int64_t headerSize, int64_t want, int64_t unit);
// The same for a request that starts over at offset 0 after a wrap.
Placement PlanAtStart(int64_t memAlign, int64_t sectorSize, int64_t headerSize, int64_t want,
                      int64_t unit);

// Whether [start, start + total) is free given what is in use.
bool SpaceFree(const RingState& r, int64_t start, int64_t total);

inline int64_t RoundUp(int64_t v, int64_t a) {
  return (v + a - 1) / a * a;
}
inline int64_t RoundDown(int64_t v, int64_t a) {
  return v / a * a;
}

}  // namespace tvc
