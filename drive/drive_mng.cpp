/*
 * Resolves each mount once into a cached Volume (an identity plus any member disks). On every
 * query it asks the shared table, or a process-local counter, for that identity's slot and records
 * the id in slots_, whose group masks answer same-drive questions. ConfigureJob clears all state,
 * then installs the driveMap groups and raidMap mounts that Resolve and the queries consult.
 */
#include "drive/drive_mng.h"

#include <algorithm>

#include "drive/drive_id.h"
#include "drive/drive_map.h"
#include "support/hash.h"

namespace tvc {
namespace {

uint64_t Bit(int slot) {
  return uint64_t{1} << slot;
}

std::string LittleEndianBytes(uint64_t v, int len) {
  std::string s(static_cast<size_t>(len), '\0');
  // Low byte first: v = 2, len = 4 gives bytes 02 00 00 00.
  for (int i = 0; i < len; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// Shared-table key of a driveMap group: the same group text gives the same key (and so the same
// slot) in every instance. The top bit keeps group keys apart from the 32-bit disk ids.
uint64_t GroupKey(std::vector<std::string> members) {
  std::sort(members.begin(), members.end());
  std::string text = "driveMap";
  // Sorting makes member order irrelevant. The NUL byte before each member keeps the boundaries
  // unambiguous, since a path holds no NUL.
  for (const std::string& m : members) text += '\0' + m;
  return MakeHash64(text.data(), text.size()) | (uint64_t{1} << 63);
}

}  // namespace

DriveMng::DriveMng(DriveSlotSource* share, platform::DriveProbe* probe)
    : share_(share), probe_(probe ? probe : &platform::SystemDriveProbe()) {}

void DriveMng::Reset(int netDrvMode) {
  netDrvMode_ = std::clamp(netDrvMode, 0, 2);
  for (DriveSlot& s : slots_) s = DriveSlot();
  volumes_.clear();
  driveGroups_.clear();
  groupKeys_.clear();
  raidMap_.clear();
  localSlots_.clear();
}

bool DriveMng::ConfigureJob(int netDrvMode, const std::string& driveMap,
                            const std::string& raidMap) {
  Reset(netDrvMode);
  bool ok = true;
  std::vector<std::vector<std::string>> groups;
  if (ParseDriveMap(driveMap, &groups)) {
    for (size_t g = 0; g < groups.size(); ++g) {
      groupKeys_.push_back(GroupKey(groups[g]));
      // Group numbers start at 1, so groupKeys_[g] belongs to group g + 1.
      for (const std::string& m : groups[g]) driveGroups_[m] = static_cast<int>(g + 1);
    }
  } else {
    ok = false;
  }
  // ParseRaidMap empties raidMap_ before parsing, so an illegal raidMap leaves no RAID mounts.
  if (!ParseRaidMap(raidMap, &raidMap_)) ok = false;
  return ok;
}

void DriveMng::SetDriveId(int slot, const void* id, int len) {
  if (slot < 0 || slot >= kSlotNum || !id || len <= 0) return;
  std::string bytes(static_cast<const char*>(id), static_cast<size_t>(len));
  DriveSlot& me = slots_[slot];
  if (me.id == bytes) return;
  // The slot no longer names its old device: drop it from the groups of that device.
  for (DriveSlot& s : slots_) s.groupMask &= ~Bit(slot);
  me.id = std::move(bytes);
  me.attrs = 0;
  me.groupMask = Bit(slot);
  for (int i = 0; i < kSlotNum; ++i) {
    if (i == slot || slots_[i].id != me.id) continue;
    me.groupMask |= slots_[i].groupMask;
    // Both directions are ORed, so every equal-id slot ends with the same mask. With slots 3 and 7
    // on id X, SetDriveId(9, X) leaves 3, 7 and 9 each holding bits 3, 7 and 9.
    slots_[i].groupMask |= me.groupMask;
  }
}

DriveMng::Volume DriveMng::Resolve(const platform::MountEntry& mount) {
  Volume v;
  if (auto g = driveGroups_.find(mount.mountPoint); g != driveGroups_.end()) {
    // Listed mounts are not probed: the user has said which device they share.
    v.self.key = groupKeys_[static_cast<size_t>(g->second - 1)];
    // The id is the group number, e.g. 02 00 00 00 for group 2. It lacks kDiskIdFlag, so it cannot
    // equal a disk id.
    v.self.id = LittleEndianBytes(static_cast<uint32_t>(g->second), 4);
    return v;
  }
  if (!IsNetworkFs(mount.fsType)) return ResolveLocal(mount);
  v.network = true;
  std::string unc = UncFromMountSource(mount.source);
  // A source that yields no text falls back to the mount point: "/mnt/x" becomes "//mnt/x".
  if (unc.empty()) unc = "/" + mount.mountPoint;
  // Mode 2 maps every share to "#COMMON#", so all network mounts hash to one key and one slot.
  std::string text = ReduceUnc(UpperAscii(unc), netDrvMode_);
  v.self.key = MakeHash64(text.data(), text.size());
  v.self.id = LittleEndianBytes(v.self.key, 8);
  v.self.attrs = IsWebDavMount(mount.fsType, mount.source) ? DRVATTR_WEBDAV : 0;
  return v;
}

DriveMng::Volume DriveMng::ResolveLocal(const platform::MountEntry& mount) {
  Volume v;
  uint32_t maj = mount.devMajor, min = mount.devMinor;
  std::vector<platform::DiskEntry> disks;
  // When DeviceOf fails, the mount's own device number is used and no member disks are known.
  if (probe_->DeviceOf(mount, &maj, &min)) disks = probe_->DiskMembers(maj, min);
  // Without a block device (tmpfs, overlay) the mount's own anonymous device number names it.
  uint32_t id = DiskNumberId(maj, min);
  if (disks.size() == 1) {
    id = DiskNumberId(disks[0].major, disks[0].minor);
    v.self.attrs =
        (disks[0].rotational ? 0 : DRVATTR_SSD) | (disks[0].removable ? DRVATTR_REMOVABLE : 0);
  } else if (disks.size() > 1) {
    bool allSolid = true, anyRemovable = false;
    for (const platform::DiskEntry& d : disks) {
      Member m;
      m.key = DiskNumberId(d.major, d.minor);
      m.id = LittleEndianBytes(m.key, 4);
      m.attrs = (d.rotational ? 0 : DRVATTR_SSD) | (d.removable ? DRVATTR_REMOVABLE : 0);
      allSolid = allSolid && !d.rotational;
      anyRemovable = anyRemovable || d.removable;
      v.members.push_back(std::move(m));
    }
    // A multi-disk volume counts as SSD only when every member is solid, and as removable when any
    // member is.
    v.self.attrs = (allSolid ? DRVATTR_SSD : 0) | (anyRemovable ? DRVATTR_REMOVABLE : 0);
  }
  v.self.key = id;
  v.self.id = LittleEndianBytes(id, 4);
  return v;
}

int DriveMng::SlotFor(const Member& m, bool network) {
  int slot = -1;
  if (network) {
    slot = share_ ? share_->GetNetDriveSlot(m.key) : -1;
    // A network slot must lie in 26..63 and a table-assigned local slot in 0..25. An answer
    // outside the range gives -1.
    if (slot < kNetSlotBase || slot >= kSlotNum) return -1;
  } else if (share_ && share_->SlotTableAvailable()) {
    slot = share_->GetLocalDriveSlot(m.key);
    if (slot < 0 || slot >= kLocalSlotNum) return -1;
  } else {
    auto it = localSlots_.find(m.key);
    if (it != localSlots_.end()) {
      slot = it->second;
    } else {
      // Without a table, keys are numbered in first-seen order; the 27th distinct key gets -1.
      if (localSlots_.size() >= static_cast<size_t>(kLocalSlotNum)) return -1;
      slot = static_cast<int>(localSlots_.size());
      localSlots_[m.key] = slot;
    }
  }
  SetDriveId(slot, m.id.data(), static_cast<int>(m.id.size()));
  // Attributes are set after SetDriveId, which clears them when the id changes.
  slots_[slot].attrs = m.attrs;
  return slot;
}

int DriveMng::MountSlot(const std::string& path, std::string* mountPoint) {
  if (path.empty()) return -1;
  platform::MountEntry mount;
  if (!probe_->MountPointOf(path, &mount)) return -1;
  if (mountPoint) *mountPoint = mount.mountPoint;
  auto it = volumes_.find(mount.mountPoint);
  if (it == volumes_.end()) it = volumes_.emplace(mount.mountPoint, Resolve(mount)).first;
  // The table is asked every time: that keeps the entries of this job's drives fresh, and a
  // slot that was reclaimed in the meantime is replaced by the current one.
  const Volume& v = it->second;
  int slot = SlotFor(v.self, v.network);
  if (slot < 0) return -1;
  for (const Member& m : v.members) {
    int ms = SlotFor(m, false);
    // Member bits go only into the volume's mask, not back into the members' masks, so IsSameDrive
    // tests both masks.
    if (ms >= 0 && ms != slot) slots_[slot].groupMask |= Bit(ms);
  }
  return slot;
}

int DriveMng::GetDriveSlot(const std::string& path) {
  return MountSlot(path, nullptr);
}

bool DriveMng::SameId(int a, int b) const {
  return !slots_[a].id.empty() && slots_[a].id == slots_[b].id;
}

bool DriveMng::IsSameDrive(const std::string& path1, const std::string& path2) {
  std::string root1, root2;
  int s1 = MountSlot(path1, &root1);
  int s2 = MountSlot(path2, &root2);
  auto isRaid = [&](const std::string& r) {
    return !r.empty() && std::find(raidMap_.begin(), raidMap_.end(), r) != raidMap_.end();
  };
  if (isRaid(root1) || isRaid(root2)) return false;
  // Two unidentified paths (-1 each) count as the same drive. The RAID test above runs first, so
  // it still takes precedence.
  if (s1 == s2) return true;
  if (s1 < 0 || s2 < 0) return false;
  if (SameId(s1, s2)) return true;
  // A volume spanning several disks holds its members' bits: it shares a drive with each.
  return (slots_[s1].groupMask & Bit(s2)) != 0 || (slots_[s2].groupMask & Bit(s1)) != 0;
}

uint64_t DriveMng::ExpandMask(uint64_t mask) const {
  uint64_t out = mask;
  // One step only: bits reached through a group mask are not expanded again, and unresolved slots
  // add nothing beyond their own bit.
  for (int i = 0; i < kSlotNum; ++i)
    if ((mask & Bit(i)) && !slots_[i].id.empty()) out |= slots_[i].groupMask;
  return out;
}

uint64_t DriveMng::JobDriveMask(const std::vector<std::string>& paths) {
  uint64_t mask = 0;
  for (const std::string& p : paths) {
    std::string root;
    int slot = MountSlot(p, &root);
    if (slot < 0 || std::find(raidMap_.begin(), raidMap_.end(), root) != raidMap_.end()) continue;
    mask |= Bit(slot);
  }
  return ExpandMask(mask);
}

bool DriveMng::IsRaidPath(const std::string& path) {
  std::string root = RootOf(path);
  return !root.empty() && std::find(raidMap_.begin(), raidMap_.end(), root) != raidMap_.end();
}

std::string DriveMng::RootOf(const std::string& path) {
  platform::MountEntry mount;
  // Probes the mount only; unlike MountSlot, it assigns no slot.
  if (path.empty() || !probe_->MountPointOf(path, &mount)) return {};
  return mount.mountPoint;
}

}  // namespace tvc
