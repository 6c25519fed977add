// QueryVolume: the volume's file system, capabilities and sizes from GetVolumeInformationW and
// GetDiskFreeSpaceW, asked once per volume.
#include <map>
#include <mutex>
#include <vector>

#include "platform/volume.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

bool SameNoCase(const std::wstring& a, const wchar_t* b) {
  // Ordinal comparison ignoring case, independent of the user's locale; the -1 lengths mean both
  // strings end at their NUL.
  return ::CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

uint32_t KindFlags(const std::wstring& fs) {
  if (SameNoCase(fs, L"NTFS")) return FS_NTFS;
  if (SameNoCase(fs, L"ReFS")) return FS_REFS;
  // exFAT counts as FS_FAT here; code that must tell it apart compares the fsName text.
  if (SameNoCase(fs, L"FAT") || SameNoCase(fs, L"FAT32") || SameNoCase(fs, L"exFAT")) return FS_FAT;
  if (SameNoCase(fs, L"LTFS")) return FS_LTFS;
  return FS_OTHER;
}

uint32_t CapabilityFlags(DWORD fsFlags) {
  uint32_t f = 0;
  if (fsFlags & FILE_PERSISTENT_ACLS) f |= FS_ACL;
  if (fsFlags & FILE_NAMED_STREAMS) f |= FS_STREAM;
  if (fsFlags & FILE_SUPPORTS_REPARSE_POINTS) f |= FS_REPARSE;
  if (fsFlags & FILE_SUPPORTS_HARD_LINKS) f |= FS_HARDLINK;
  return f;
}

}  // namespace

bool win32::VolumeRoot(std::wstring sys, std::wstring* root) {
  for (;;) {
    if (::GetFileAttributesW(sys.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    // The search starts before the last character so a trailing backslash is skipped, cutting one
    // component per round: \\?\C:\a\b becomes \\?\C:\a\, then \\?\C:\.
    size_t slash = sys.find_last_of(L'\\', sys.size() > 1 ? sys.size() - 2 : 0);
    if (slash == std::wstring::npos || slash < 6) return false;
    sys.resize(slash + 1);
  }
  // Room for the path, a final backslash and the NUL.
  std::vector<wchar_t> buf(sys.size() + 2);
  if (!::GetVolumePathNameW(sys.c_str(), buf.data(), static_cast<DWORD>(buf.size()))) return false;
  *root = buf.data();
  if (root->empty() || root->back() != L'\\') *root += L'\\';
  return true;
}

namespace {

Result<VolumeInfo> Probe(const std::wstring& root, const std::string& path) {
  wchar_t fsName[MAX_PATH + 1] = {};
  DWORD serial = 0, maxName = 0, fsFlags = 0;
  if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, &maxName, &fsFlags, fsName,
                               MAX_PATH + 1))
    return win32::LastErrorStatus("GetVolumeInformation", path);
  VolumeInfo v;
  v.fsName = win32::Narrow(fsName);
  v.fsFlags = KindFlags(fsName) | CapabilityFlags(fsFlags);
  // A system-form network path begins \\?\UNC\; such roots count as network without asking the
  // drive type.
  bool unc = root.rfind(L"\\\\?\\UNC\\", 0) == 0;
  if (unc || ::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE) v.fsFlags |= FS_NET;
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (::GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                          &clusters) &&
      bytesPerSector >= 512) {
    v.sectorSize = bytesPerSector;
    // A reported 0 sectors per cluster is taken as 1, so a cluster is at least one sector.
    v.clusterSize = bytesPerSector * (sectorsPerCluster ? sectorsPerCluster : 1);
  }
  // The volume serial number serves as the device identity.
  v.dev = serial;
  // Non-buffered I/O is a property of every local Windows volume; network redirectors accept
  // the flag too (the engine keeps network files buffered by its own rule).
  v.directIo = true;
  return v;
}

}  // namespace

Result<VolumeInfo> QueryVolume(const std::string& path) {
  auto sys = win32::SystemPath(path);
  if (!sys.ok()) return Status::Error(sys.status().code(), "GetVolumePathName " + path);
  std::wstring root;
  if (!win32::VolumeRoot(sys.value(), &root))
    return win32::LastErrorStatus("GetVolumePathName", path);
  // Function-local statics: the cache lasts for the process, keyed by volume root, and the mutex
  // guards it.
  static std::mutex mu;
  static std::map<std::wstring, VolumeInfo> cache;
  {
    std::lock_guard<std::mutex> lock(mu);
    // The lock is released before probing, so slow volume calls do not hold up lookups of other
    // volumes; two threads may probe one root at once, and emplace then keeps the first entry.
    if (auto it = cache.find(root); it != cache.end()) return it->second;
  }
  auto v = Probe(root, path);
  // Failures are not cached, so a later call asks the system again.
  if (!v.ok()) return v;
  std::lock_guard<std::mutex> lock(mu);
  cache.emplace(root, v.value());
  return v;
}

}  // namespace tvc::platform
