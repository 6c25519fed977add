// Where a path lives on the machine's storage: its mount, the block device behind the mount
// and the whole physical disks behind that device.
//
// The drive manager decides from these facts which paths share a physical disk. The probes are
// an interface so that the decisions can be tested with invented machines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvc::platform {

// One mounted file system as the kernel lists it.
struct MountEntry {
  std::string mountPoint;  // absolute, without escapes ("/", "/mnt/data")
  std::string fsType;      // "ext4", "nfs4", "fuse.sshfs", "tmpfs", ...
  std::string source;      // "/dev/sda2", "srv:/export", "//srv/share", "tmpfs", ...
  uint32_t devMajor = 0;   // the file system's device number (major 0 = no block device)
  uint32_t devMinor = 0;
};

// One whole disk (never a partition or a virtual volume).
struct DiskEntry {
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string name;        // kernel name, "sda", "nvme0n1"
  bool rotational = true;  // false: no seek penalty (solid state)
  bool removable = false;
};

class DriveProbe {
 public:
  virtual ~DriveProbe() = default;

  // The mount that holds `path`. A path that does not exist (yet) is answered for its nearest
  // existing ancestor; symbolic links are followed. False when nothing can be found.
  virtual bool MountPointOf(const std::string& path, MountEntry* mount) = 0;
  // The block device behind a mount: its own device number, or for file systems that report
  // an anonymous number (btrfs, fuseblk) the device named as the mount source. False when the
  // mount has no block device (tmpfs, overlay, network and most FUSE file systems).
  virtual bool DeviceOf(const MountEntry& mount, uint32_t* major, uint32_t* minor) = 0;
  // The whole disks that hold a block device: a partition's parent disk; the members of
  // device-mapper, md and LVM volumes (followed down to real disks); for a loop device the disk
  // of its backing file. Empty when the system does not describe the device.
  virtual std::vector<DiskEntry> DiskMembers(uint32_t major, uint32_t minor) = 0;
};

// The probe of the running system. Thread-safe; lives for the whole process.
DriveProbe& SystemDriveProbe();

}  // namespace tvc::platform
