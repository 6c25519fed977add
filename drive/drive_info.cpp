/*
 * Builds the same DriveMng a copy job would, linked to the shared run table, and prints what it
 * resolves for each path. A failure is reported for its path and sets the return status to -1; the
 * remaining paths are still printed.
 */
#include "drive/drive_info.h"

#include <cinttypes>
#include <cstdio>

#include "drive/drive_map.h"
#include "drive/drive_mng.h"
#include "platform/fs.h"
#include "share/share_info.h"

namespace tvc {
namespace {

std::string IdText(const std::string& id) {
  if (id.empty()) return "(none)";
  uint64_t v = 0;
  // Bytes are read last to first, so the id is shown little-endian, padded to two digits per byte:
  // 01 00 00 00 prints as "0x00000001 (4 bytes)".
  for (size_t i = id.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(id[i]);
  char buf[40];
  std::snprintf(buf, sizeof buf, "0x%0*" PRIx64 " (%zu bytes)", static_cast<int>(id.size() * 2), v,
                id.size());
  return buf;
}

std::string AttrText(uint32_t attrs) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", attrs);
  std::string s = buf;
  std::string names;
  if (attrs & DRVATTR_SSD) names += " ssd";
  if (attrs & DRVATTR_WEBDAV) names += " webdav";
  if (attrs & DRVATTR_REMOVABLE) names += " removable";
  // substr(1) drops the leading space of the first name: attrs 0x5 gives "0x5 (ssd removable)".
  if (!names.empty()) s += " (" + names.substr(1) + ")";
  return s;
}

}  // namespace

int RunDriveInfo(const std::vector<std::string>& paths) {
  return RunDriveInfo(paths, 0, {}, {});
}

int RunDriveInfo(const std::vector<std::string>& paths, int netDrvMode, const std::string& driveMap,
                 const std::string& raidMap) {
  ShareInfo share;
  share.Init();
  DriveMng drives(&share);
  // Slot numbers then come from the shared table, as in a copy job.
  share.SetDriveMng(&drives);
  int status = 0;
  if (!IsValidDriveMap(driveMap)) {
    std::printf("%s\n", kDriveMapIllegal);
    status = -1;
  }
  if (!IsValidRaidMap(raidMap)) {
    std::printf("%s\n", kRaidMapIllegal);
    status = -1;
  }
  // Called even after an illegal map was reported. ConfigureJob skips only the illegal text, so
  // the paths are still shown with whichever map was legal.
  drives.ConfigureJob(netDrvMode, driveMap, raidMap);
  for (const std::string& arg : paths) {
    Result<std::string> abs = platform::AbsolutePath(arg);
    // When the path cannot be made absolute it is looked up as given.
    std::string path = abs.ok() ? abs.value() : arg;
    std::printf("%s\n", arg.c_str());
    platform::MountEntry mount;
    if (!drives.probe().MountPointOf(path, &mount)) {
      std::printf("  not found: no mount holds this path\n");
      status = -1;
      continue;
    }
    std::printf("  mount point: %s\n", mount.mountPoint.c_str());
    std::printf("  file system: %s (%s)\n", mount.fsType.c_str(), mount.source.c_str());
    int slot = drives.GetDriveSlot(path);
    if (slot < 0) {
      std::printf("  slot: -1 (not identified)\n");
      status = -1;
      continue;
    }
    const DriveSlot& s = drives.slot(slot);
    std::printf("  slot: %d\n", slot);
    std::printf("  id: %s\n", IdText(s.id).c_str());
    std::printf("  attributes: %s\n", AttrText(s.attrs).c_str());
    std::printf("  group mask: 0x%016" PRIx64 "\n", s.groupMask);
    if (drives.IsRaidPath(path)) std::printf("  raid: yes (never shares a drive)\n");
  }
  std::fflush(stdout);
  return status;
}

}  // namespace tvc
