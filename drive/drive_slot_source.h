// Where the drive manager gets slot numbers that every running instance agrees on.
#pragma once

#include <cstdint>

namespace tvc {

class DriveSlotSource {
 public:
  virtual ~DriveSlotSource() = default;

  // False when the shared numbering cannot be used at all (no shared table); the manager then
  // numbers local volumes on its own, which is only consistent inside this process.
  virtual bool SlotTableAvailable() = 0;
  // Slot 0..25 for a local identity key (nonzero), allocating an entry when needed; the same
  // key gives the same slot in every instance while it is in use. -1 when none is free or the
  // table cannot be used right now.
  virtual int GetLocalDriveSlot(uint64_t key) = 0;
  // Slot 26..63 for the id of a network share (nonzero), with the same rules.
  virtual int GetNetDriveSlot(uint64_t id) = 0;
};

}  // namespace tvc
