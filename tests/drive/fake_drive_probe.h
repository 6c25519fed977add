// An invented machine for drive decisions: mounts, their devices and the disks behind them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "drive/drive_slot_source.h"
#include "platform/drive_probe.h"

namespace tvc::testing {

// Answers the probe calls from two maps the test fills in, and counts DiskMembers calls so tests
// can check whether any disk was probed.
class FakeDriveProbe : public platform::DriveProbe {
 public:
  // A mount with a block device (major != 0) or without one (major 0: tmpfs, overlay, network).
  void AddMount(const std::string& point, const std::string& type, const std::string& source,
                uint32_t major, uint32_t minor) {
    // A second AddMount for the same point replaces the first entry.
    mounts_[point] = {point, type, source, major, minor};
  }
  void SetDisks(uint32_t major, uint32_t minor, std::vector<platform::DiskEntry> disks) {
    disks_[{major, minor}] = std::move(disks);
  }
  int diskQueries() const { return diskQueries_; }

  // Picks the longest registered mount point that is "/", equals the path, or is followed in the
  // path by "/", so "/ab" is not under "/a"; returns false when nothing matches.
  bool MountPointOf(const std::string& path, platform::MountEntry* mount) override {
    const platform::MountEntry* best = nullptr;
    for (const auto& [point, e] : mounts_) {
      bool under = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
      if (under && (!best || point.size() > best->mountPoint.size())) best = &e;
    }
    if (!best) return false;
    *mount = *best;
    return true;
  }
  bool DeviceOf(const platform::MountEntry& mount, uint32_t* major, uint32_t* minor) override {
    // Major 0 marks a mount without a block device, so no device numbers are given.
    if (mount.devMajor == 0) return false;
    *major = mount.devMajor;
    *minor = mount.devMinor;
    return true;
  }
  std::vector<platform::DiskEntry> DiskMembers(uint32_t major, uint32_t minor) override {
    // Counted even when no disks were set for the device, in which case an empty list comes back.
    ++diskQueries_;
    auto it = disks_.find({major, minor});
    return it == disks_.end() ? std::vector<platform::DiskEntry>{} : it->second;
  }

 private:
  std::map<std::string, platform::MountEntry> mounts_;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<platform::DiskEntry>> disks_;
  int diskQueries_ = 0;
};

// Slot numbers handed out in order of first request, as one shared table would.
class FakeSlotSource : public DriveSlotSource {
 public:
  bool available = true;
  bool netFull = false;
  bool SlotTableAvailable() override { return available; }
  int GetLocalDriveSlot(uint64_t key) override { return Get(&local_, key, 0, 26); }
  int GetNetDriveSlot(uint64_t id) override {
    // netFull or an unavailable table makes every network request fail with -1.
    return netFull || !available ? -1 : Get(&net_, id, 26, 38);
  }

 private:
  // Returns the slot already given to key; otherwise hands out base plus the number of keys held,
  // or -1 once cap keys are held, so local slots run 0..25 and network slots 26..63.
  static int Get(std::map<uint64_t, int>* m, uint64_t key, int base, int cap) {
    auto it = m->find(key);
    if (it != m->end()) return it->second;
    if (static_cast<int>(m->size()) >= cap) return -1;
    int slot = base + static_cast<int>(m->size());
    (*m)[key] = slot;
    return slot;
  }
  std::map<uint64_t, int> local_, net_;
};

}  // namespace tvc::testing
