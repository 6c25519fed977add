/*
 * Pure functions that turn device numbers, file-system types and network mount sources into the
 * ids and texts DriveMng keys its slots by. None of them query the system.
 */
#include "drive/drive_id.h"

#include <array>
#include <string_view>

namespace tvc {

uint32_t DiskNumberId(uint32_t major, uint32_t minor) {
  // Example: major 8, minor 17 gives 0x11 | 0x1000 | 0 | 0x800000 = 0x801011. Only the low 12 bits
  // of the major are kept.
  return (minor & 0xFFFu) | kDiskIdFlag | (((minor >> 12) & 0x7Fu) << 13) |
         ((major & 0xFFFu) << 20);
}

bool IsNetworkFs(const std::string& fsType) {
  static constexpr std::array<std::string_view, 17> kTypes = {
      "nfs", "nfs4",  "cifs",        "smb2",       "smb3",           "smbfs",
      "9p",  "ceph",  "fuse.ceph",   "glusterfs",  "fuse.glusterfs", "lustre",
      "afs", "davfs", "fuse.davfs2", "fuse.sshfs", "ncpfs"};
  for (std::string_view t : kTypes)
    if (fsType == t) return true;
  return false;
}

bool IsWebDavMount(const std::string& fsType, const std::string& source) {
  return fsType == "davfs" || fsType == "fuse.davfs2" || source.rfind("http://", 0) == 0 ||
         source.rfind("https://", 0) == 0;
}

namespace {

std::string StripTrailingSlashes(std::string s) {
  while (s.size() > 3 && s.back() == '/') s.pop_back();
  return s;
}

std::string UncText(const std::string& source) {
  if (source.size() > 2 && source[0] == '/' && source[1] == '/') return source;
  std::string s = source;
  if (size_t scheme = s.find("://"); scheme != std::string::npos) {
    s = s.substr(scheme + 3);
    return "//" + s;
  }
  // "host:/path", with an optional "user@" and an IPv6 address in brackets.
  size_t start = 0;
  // When the source has no ":/", find returns npos, so any '@' counts as ending a user part.
  if (size_t at = s.find('@'); at != std::string::npos && at < s.find(":/")) start = at + 1;
  size_t colon = std::string::npos;
  if (start < s.size() && s[start] == '[') {
    size_t close = s.find(']', start);
    // A bracketed address holds colons of its own, so the separating colon is sought after ']'.
    if (close != std::string::npos) colon = s.find(':', close);
  } else {
    colon = s.find(":/", start);
  }
  if (colon == std::string::npos) return "//" + s.substr(start);
  std::string path = s.substr(colon + 1);
  if (path.empty() || path[0] != '/') path = "/" + path;
  return "//" + s.substr(start, colon - start) + path;
}

}  // namespace

std::string UncFromMountSource(const std::string& source) {
  if (source.empty()) return {};
  return StripTrailingSlashes(UncText(source));
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string ReduceUnc(const std::string& unc, int netDrvMode) {
  if (netDrvMode == 2) return "#COMMON#";
  // Searching from index 2 skips the leading "//". For "//SRV/SHARE/X", server is 5 and share 11,
  // so mode 1 gives "//SRV" and mode 0 gives "//SRV/SHARE". A text without those slashes is
  // returned whole.
  size_t server = unc.find('/', 2);
  if (server == std::string::npos) return unc;
  if (netDrvMode == 1) return unc.substr(0, server);
  size_t share = unc.find('/', server + 1);
  return share == std::string::npos ? unc : unc.substr(0, share);
}

}  // namespace tvc
