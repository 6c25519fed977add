// Where a path lives on Windows: its volume, the disks behind the volume (disk extents), and
// whether those disks have a seek penalty or removable media.
#include <windows.h>
#include <winioctl.h>
#include <winnetwk.h>

#include <mutex>
#include <vector>

#include "platform/drive_probe.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

// Windows has no device numbers; the probe numbers volumes and disks itself. A volume is
// (kVolumeMajor, index into the probe's table), a disk (kDiskMajor, disk number).
constexpr uint32_t kVolumeMajor = 0xFFFF;
constexpr uint32_t kDiskMajor = 0xFFFE;

// A device opened for queries only (no access to its data, so no privilege is needed).
win32::UniqueHandle OpenDevice(const std::wstring& name) {
  return win32::UniqueHandle(::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
}

std::string DisplayRoot(const std::wstring& root) {
  if (root.rfind(L"\\\\?\\UNC\\", 0) == 0) return win32::Narrow(L"\\\\" + root.substr(8));
  if (root.rfind(L"\\\\?\\", 0) == 0) return win32::Narrow(root.substr(4));
  return win32::Narrow(root);
}

// "\\server\share\" as the mount source form of the drive code: "//server/share".
std::string SlashSource(std::wstring unc) {
  while (!unc.empty() && unc.back() == L'\\') unc.pop_back();
  for (wchar_t& c : unc)
    if (c == L'\\') c = L'/';
  return win32::Narrow(unc);
}

// The network source of a mapped drive letter ("Z:\" -> "\\server\share"), "" otherwise.
std::wstring MappedShare(const std::wstring& displayRoot) {
  if (displayRoot.size() < 2 || displayRoot[1] != L':') return {};
  wchar_t remote[MAX_PATH + 1];
  DWORD len = MAX_PATH + 1;
  std::wstring local = displayRoot.substr(0, 2);
  if (::WNetGetConnectionW(local.c_str(), remote, &len) != NO_ERROR) return {};
  return remote;
}

bool QueryProperty(HANDLE h, STORAGE_PROPERTY_ID id, void* out, DWORD size) {
  STORAGE_PROPERTY_QUERY q{};
  q.PropertyId = id;
  q.QueryType = PropertyStandardQuery;
  DWORD got = 0;
  return ::DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, out, size, &got,
                           nullptr) &&
         got >= sizeof(DWORD) * 2;
}

DiskEntry DescribeDisk(DWORD number) {
  DiskEntry d;
  d.major = kDiskMajor;
  d.minor = number;
  d.name = "PhysicalDrive" + std::to_string(number);
  win32::UniqueHandle h = OpenDevice(L"\\\\.\\PhysicalDrive" + std::to_wstring(number));
  if (!h.valid()) return d;
  DEVICE_SEEK_PENALTY_DESCRIPTOR seek{};
  if (QueryProperty(h.get(), StorageDeviceSeekPenaltyProperty, &seek, sizeof seek))
    d.rotational = seek.IncursSeekPenalty != FALSE;
  STORAGE_DEVICE_DESCRIPTOR dev{};
  if (QueryProperty(h.get(), StorageDeviceProperty, &dev, sizeof dev))
    d.removable = dev.RemovableMedia != FALSE;
  return d;
}

class SystemProbe final : public DriveProbe {
 public:
  bool MountPointOf(const std::string& path, MountEntry* mount) override {
    auto sys = win32::SystemPath(path);
    std::wstring root;
    if (!sys.ok() || !win32::VolumeRoot(sys.value(), &root)) return false;
    MountEntry e;
    e.mountPoint = DisplayRoot(root);
    std::wstring display;
    (void)win32::Widen(e.mountPoint, &display);
    std::wstring share = root.rfind(L"\\\\?\\UNC\\", 0) == 0 ? display : MappedShare(display);
    if (!share.empty() || ::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE) {
      // The drive grouping knows network volumes by their redirector's name and source.
      bool dav = share.find(L"DavWWWRoot") != std::wstring::npos;
      e.fsType = dav ? "davfs" : "cifs";
      e.source = SlashSource(share.empty() ? display : share);
    } else {
      wchar_t fs[MAX_PATH + 1] = {};
      if (::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fs,
                                  MAX_PATH + 1))
        e.fsType = win32::Narrow(fs);
      wchar_t guid[64] = {};
      if (::GetVolumeNameForVolumeMountPointW(root.c_str(), guid, 64))
        e.source = win32::Narrow(guid);
    }
    *mount = e;
    return true;
  }

  bool DeviceOf(const MountEntry& mount, uint32_t* maj, uint32_t* min) override {
    if (mount.source.rfind("\\\\?\\Volume", 0) != 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < volumes_.size(); ++i) {
      if (volumes_[i] == mount.source) return Set(i, maj, min);
    }
    volumes_.push_back(mount.source);
    return Set(volumes_.size() - 1, maj, min);
  }

  std::vector<DiskEntry> DiskMembers(uint32_t maj, uint32_t min) override {
    std::vector<DiskEntry> out;
    if (maj == kDiskMajor) {
      out.push_back(DescribeDisk(min));
      return out;
    }
    std::string volume;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (maj != kVolumeMajor || min >= volumes_.size()) return out;
      volume = volumes_[min];
    }
    for (DWORD disk : DisksOf(volume)) out.push_back(DescribeDisk(disk));
    return out;
  }

 private:
  static bool Set(size_t index, uint32_t* maj, uint32_t* min) {
    *maj = kVolumeMajor;
    *min = static_cast<uint32_t>(index);
    return true;
  }

  // The disk numbers that hold a volume ("\\?\Volume{...}\"): every disk of a spanned or
  // mirrored volume.
  static std::vector<DWORD> DisksOf(const std::string& volume) {
    std::vector<DWORD> disks;
    std::wstring name;
    if (!win32::Widen(volume, &name)) return disks;
    if (!name.empty() && name.back() == L'\\') name.pop_back();  // the device, not its root
    win32::UniqueHandle h = OpenDevice(name);
    if (!h.valid()) return disks;
    std::vector<char> buf(sizeof(VOLUME_DISK_EXTENTS) + 31 * sizeof(DISK_EXTENT));
    DWORD got = 0;
    if (::DeviceIoControl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buf.data(),
                          static_cast<DWORD>(buf.size()), &got, nullptr)) {
      const auto* ext = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buf.data());
      for (DWORD i = 0; i < ext->NumberOfDiskExtents; ++i) {
        DWORD n = ext->Extents[i].DiskNumber;
        bool seen = false;
        for (DWORD d : disks) seen = seen || d == n;
        if (!seen) disks.push_back(n);
      }
      return disks;
    }
    STORAGE_DEVICE_NUMBER number{};
    if (::DeviceIoControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                          sizeof number, &got, nullptr))
      disks.push_back(number.DeviceNumber);
    return disks;
  }

  std::mutex mu_;
  std::vector<std::string> volumes_;  // volume GUID paths, numbered in the order first seen
};

}  // namespace

DriveProbe& SystemDriveProbe() {
  static SystemProbe probe;
  return probe;
}

}  // namespace tvc::platform
