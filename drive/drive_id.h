// Identities of drives: the numbers and texts that decide whether two volumes share a device.
//
// The values leave the process (they key the shared run table), so every instance on one
// machine must compute them the same way.
#pragma once

#include <cstdint>
#include <string>

namespace tvc {

// Marker bit of every id derived from a device number, so that such ids never equal a drive
// group number (1, 2, 3, ...).
constexpr uint32_t kDiskIdFlag = 0x1000;

// 32-bit id of a whole disk (or of a volume without a block device) from its device number:
// bits 0-11 minor bits 0-11, bit 12 the marker, bits 13-19 minor bits 12-18, bits 20-31 the
// major. Distinct for every device number with a minor below 2^19. Real block devices never
// have major 0, so ids of anonymous devices (tmpfs, overlay) never equal a disk's id.
uint32_t DiskNumberId(uint32_t major, uint32_t minor);

// True for file systems whose data lives on another machine (NFS, SMB, sshfs, 9p, ...).
bool IsNetworkFs(const std::string& fsType);
// True when the mount is a WebDAV share.
bool IsWebDavMount(const std::string& fsType, const std::string& source);

// The mount source of a network file system as a UNC-like text "//server/path":
// "//srv/share/x" stays, "srv:/export" and "user@srv:/export" become "//srv/export",
// "https://srv/dav" becomes "//srv/dav", "[fe80::1]:/e" becomes "//[fe80::1]/e"; a source
// without a server part (a 9p tag) becomes "//tag". Empty source: "".
std::string UncFromMountSource(const std::string& source);

// ASCII letters upper-cased; other bytes unchanged (names need not be UTF-8).
std::string UpperAscii(std::string s);

// Reduction of an upper-case UNC text by the network grouping mode: 0 keeps server and the
// first path component (the share), 1 keeps the server only, 2 gives "#COMMON#".
std::string ReduceUnc(const std::string& unc, int netDrvMode);

}  // namespace tvc
