// The two settings that override automatic drive detection, in their POSIX form.
//
// driveMap: groups of mount points that share one physical device. Groups are separated by
//   ",", the mount points of one group by "|". raidMap: mount points whose volumes never count
//   as sharing a device (striped arrays), separated by "," or "|". In both, "\" makes the next
//   character literal ("\," "\|" "\\"), so every possible path can be written. Every mount
//   point is absolute; trailing "/" are ignored ("/mnt/a/" is "/mnt/a"). Spaces belong to the
//   path. Example: "/mnt/a|/mnt/b,/srv" puts /mnt/a and /mnt/b in group 1 and /srv in group 2.
#pragma once

#include <string>
#include <vector>

namespace tvc {

inline constexpr char kDriveMapIllegal[] = "Drive group format is illegal.";
inline constexpr char kRaidMapIllegal[] = "RAID Drive group format is illegal.";

// Longest accepted text of either setting, in bytes.
constexpr size_t kMaxDriveMapLen = 1023;

// Splits a driveMap text into its groups of normalised mount points. False when the text is
// illegal: an empty group or mount point, a relative mount point, a mount point listed twice,
// a "\" at the very end, or more than kMaxDriveMapLen bytes. An empty text is legal (no groups).
bool ParseDriveMap(const std::string& text, std::vector<std::vector<std::string>>* groups);
// Splits a raidMap text into normalised mount points; false when illegal (same rules).
bool ParseRaidMap(const std::string& text, std::vector<std::string>* mountPoints);

inline bool IsValidDriveMap(const std::string& text) {
  std::vector<std::vector<std::string>> g;
  return ParseDriveMap(text, &g);
}
inline bool IsValidRaidMap(const std::string& text) {
  std::vector<std::string> m;
  return ParseRaidMap(text, &m);
}

// "/a//b/" -> "/a/b"; "/" stays "/".
std::string NormalizeMountPoint(const std::string& path);

}  // namespace tvc
