/*
 * Sizes and places one request of the main ring, all as pure arithmetic on the values passed in.
 * IoUnit caps the data bytes of a request. Plan aligns its start to memAlign and rounds its data
 * area up to whole sectors. PlanPlacement then keeps that spot, shrinks the request to the space
 * left, or asks for a wrap to offset 0. SpaceFree checks the chosen span against what is still in
 * use.
 */
#include "engine/ring_plan.h"

#include <algorithm>

namespace tvc {

int64_t IoUnit(const IoUnitParams& p, int64_t fileSize) {
  int64_t unit = p.maxReadSize;
  // Throttled, the unit replaces maxReadSize outright: 256 KiB above level 10, otherwise 1 MiB.
  if (p.waitLv != 0 && p.autoSlowIo) unit = p.waitLv > 10 ? 256 * kKiB : 1 * kMiB;
  int pieces = std::min(p.maxOvlNum, 20);
  // For a 3 MiB file with 8 pieces: 384 KiB per piece, and the largest power of two not above that
  // is 256 KiB. For 40 MiB with an 8 MiB maxOvlSize: 5 MiB per piece gives 4 MiB.
  if (p.ovlEnabled && !p.ovlBlocked && fileSize >= 512 * kKiB && pieces > 0 &&
      fileSize < pieces * p.maxOvlSize) {
    int64_t piece = fileSize / pieces;
    int64_t pieceSize;
    if (piece <= 256 * kKiB) {
      pieceSize = 256 * kKiB;
    } else {
      pieceSize = 1;
      while (pieceSize * 2 <= piece) pieceSize *= 2;
      pieceSize = std::min(pieceSize, p.maxOvlSize);
    }
    unit = std::min(unit, pieceSize);
  }
  return unit;
}

static Placement Plan(int64_t usedOff, int64_t memAlign, int64_t sectorSize, int64_t headerSize,
                      int64_t want, int64_t unit, int64_t ringSize) {
  Placement pl;
  int64_t dataSize = want <= unit ? want : unit;
  int64_t start = usedOff;
  // The clamp to ringSize keeps `left` from going negative.
  if (dataSize != 0) start = std::min(RoundUp(start, memAlign), ringSize);
  pl.start = start;
  pl.dataArea = RoundUp(dataSize, sectorSize);
  pl.total = headerSize + pl.dataArea;
  return pl;
}

Placement PlanPlacement(const RingState& r, int64_t memAlign, int64_t sectorSize,
                        int64_t headerSize, int64_t want, int64_t unit) {
  Placement pl = Plan(r.usedOff, memAlign, sectorSize, headerSize, want, unit, r.size);
  int64_t left = r.size - pl.start;
  if (pl.total <= left) return pl;
  // When less than a sector plus 1 MiB is left, the request wraps rather than shrinking.
  if (left < std::max<int64_t>(sectorSize, 4096) + 1 * kMiB) {
    pl.kind = PlaceKind::kWrap;
    return pl;
  }
  pl.kind = PlaceKind::kShrunk;
  pl.dataArea = RoundDown(left - headerSize, 256 * kKiB);
  pl.total = headerSize + pl.dataArea;
  return pl;
}

Placement PlanAtStart(int64_t memAlign, int64_t sectorSize, int64_t headerSize, int64_t want,
                      int64_t unit) {
  // INT64_MAX disables the clamp to the ring's end.
  return Plan(0, memAlign, sectorSize, headerSize, want, unit, INT64_MAX);
}

bool SpaceFree(const RingState& r, int64_t start, int64_t total) {
  if (r.outstanding == 0) return true;
  // At offset 0 the span must end by freeOff, and freeOff must lie before usedOff.
  if (start == 0) return r.freeOff < r.usedOff && r.freeOff >= total;
  return r.freeOff < r.usedOff || start + total <= r.freeOff;
}

}  // namespace tvc
