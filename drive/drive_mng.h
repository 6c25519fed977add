// Which paths share a physical drive.
//
// DriveMng maps the mount that holds a path to one of 64 drive slots and gives every slot an
// id naming the device behind it. The engine asks it whether a destination lies on the same
// device as a source (reads and writes then must not overlap), which attributes a drive has,
// and which slots a job touches: the 64-bit drive mask that running instances compare through
// the shared run table.
//
// Slots 0..25 hold local volumes, 26..63 network shares. The numbers come from the shared run
// table (DriveSlotSource), keyed by device identity, so every instance maps one disk or share
// to the same slot. Local ids: the whole disk's number (DiskNumberId), or for volumes without
// a block device the id of their own anonymous device. A volume spanning several disks (LVM,
// md, device-mapper) has an id of its own and its slot's group mask also holds the slots of
// its member disks. Network ids: MakeHash64 of the upper-case mount source as "//server/share"
// reduced by netDrvMode.
//
// Used from one thread (the one that registers the job); not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "drive/drive_slot_source.h"
#include "platform/drive_probe.h"

namespace tvc {

// Slot attribute bits.
constexpr uint32_t DRVATTR_SSD = 0x1;        // no seek penalty
constexpr uint32_t DRVATTR_WEBDAV = 0x2;     // WebDAV share
constexpr uint32_t DRVATTR_REMOVABLE = 0x4;  // removable device

struct DriveSlot {
  std::string id;          // identity bytes (1, 4 or 8); empty = not resolved
  uint64_t groupMask = 0;  // slots counting as the same device, own bit included
  uint32_t attrs = 0;
};

class DriveMng {
 public:
  static constexpr int kSlotNum = 64;
  static constexpr int kLocalSlotNum = 26;
  static constexpr int kNetSlotBase = 26;

  // `share` may be null (numbers are then local to this process); `probe` null = the system.
  explicit DriveMng(DriveSlotSource* share = nullptr, platform::DriveProbe* probe = nullptr);
  DriveMng(const DriveMng&) = delete;
  DriveMng& operator=(const DriveMng&) = delete;

  void SetShare(DriveSlotSource* share) { share_ = share; }

  // Forgets every slot, probe result and map; stores the network grouping mode (0, 1, 2).
  void Reset(int netDrvMode);
  // Reset, then applies the job's driveMap and raidMap texts (format in drive/drive_map.h).
  // An illegal text is not applied; the result is then false (the other text still applies).
  bool ConfigureJob(int netDrvMode, const std::string& driveMap, const std::string& raidMap);

  // Stores `id` in `slot` and rebuilds group masks so that all slots with equal ids hold each
  // other's bits; clears the slot's attributes. Nothing changes when the slot holds this id.
  void SetDriveId(int slot, const void* id, int len);

  // Slot 0..63 of the mount that holds `path` (absolute; a missing path counts for its nearest
  // existing ancestor), or -1 when it cannot be identified.
  int GetDriveSlot(const std::string& path);
  // Whether the two paths lie on one physical drive group. Paths on a raidMap mount never do;
  // two unidentified paths count as the same drive, one unidentified and one identified not.
  bool IsSameDrive(const std::string& path1, const std::string& path2);
  // `mask` ORed with the group masks of every identified slot in it.
  uint64_t ExpandMask(uint64_t mask) const;
  // The drive mask of a job over its source and destination paths: the bit of every
  // identified slot whose mount is not in raidMap, expanded.
  uint64_t JobDriveMask(const std::vector<std::string>& paths);
  // True when the mount that holds `path` is listed in raidMap.
  bool IsRaidPath(const std::string& path);
  // The mount point that holds `path` ("" when unknown).
  std::string RootOf(const std::string& path);

  const DriveSlot& slot(int i) const { return slots_[i]; }
  int netDrvMode() const { return netDrvMode_; }
  platform::DriveProbe& probe() { return *probe_; }

 private:
  struct Member {
    uint64_t key = 0;  // key in the shared table
    std::string id;
    uint32_t attrs = 0;
  };
  // What a mount resolved to; cached per mount point until Reset.
  struct Volume {
    bool network = false;
    Member self;
    std::vector<Member> members;  // member disks of a volume spanning several disks
  };

  Volume Resolve(const platform::MountEntry& mount);
  Volume ResolveLocal(const platform::MountEntry& mount);
  int SlotFor(const Member& m, bool network);
  int MountSlot(const std::string& path, std::string* mountPoint);
  bool SameId(int a, int b) const;

  DriveSlotSource* share_;
  platform::DriveProbe* probe_;
  int netDrvMode_ = 0;
  DriveSlot slots_[kSlotNum];
  std::map<std::string, Volume> volumes_;
  std::map<std::string, int> driveGroups_;  // mount point -> group number (1, 2, ...)
  std::vector<uint64_t> groupKeys_;         // shared-table key of group n at [n - 1]
  std::vector<std::string> raidMap_;
  std::map<uint64_t, int> localSlots_;  // process-local numbering when there is no table
};

}  // namespace tvc
