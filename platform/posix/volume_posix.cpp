// QueryVolume: file-system kind from statfs and mountinfo, capabilities probed once per volume.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/posix/nearest_existing_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/volume.h"

namespace tvc::platform {
namespace {

// STATX_DIOALIGN (Linux 6.1) and the field that carries the offset alignment. glibc's struct
// statx predates them and shows only padding there, so the field is read by its offset.
constexpr unsigned kStatxDioAlign = 0x2000;
constexpr size_t kDioOffsetAlignAt = 0x9c;
static_assert(sizeof(struct statx) == 0x100, "statx layout");

struct Magic {
  long type;
  const char* name;
};
// statfs f_type values and the names mountinfo would show.
constexpr Magic kMagics[] = {
    {0xEF53, "ext4"},         {0x58465342, "xfs"},   {0x9123683E, "btrfs"},
    {0x2FC12FC1, "zfs"},      {0xF2F52010, "f2fs"},  {0xCA451A4E, "bcachefs"},
    {0x5346544E, "ntfs3"},    {0x4D44, "vfat"},      {0x2011BAB0, "exfat"},
    {0x6969, "nfs"},          {0xFF534D42, "cifs"},  {0xFE534D42, "smb3"},
    {0x517B, "smbfs"},        {0x01021997, "9p"},    {0x00C36400, "ceph"},
    {0x0BD00BD0, "lustre"},   {0x5346414F, "afs"},   {0x01021994, "tmpfs"},
    {0x794C7630, "overlay"},  {0x858458F6, "ramfs"}, {0x9660, "iso9660"},
    {0x73717368, "squashfs"}, {0x15013346, "udf"},   {0x65735546, "fuse"},
};
constexpr long kExtMagic = 0xEF53, kFuseMagic = 0x65735546, kNfsMagic = 0x6969;

bool In(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (name == n) return true;
  return false;
}

uint32_t KindFlags(std::string_view name) {
  if (In(name,
         {"ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "f2fs", "bcachefs", "ntfs3", "ntfs"}))
    return FS_NTFS;
  if (In(name, {"fuse.ltfs", "ltfs"})) return FS_LTFS;
  if (In(name, {"vfat", "exfat", "msdos", "fat"})) return FS_FAT;
  uint32_t f = FS_OTHER;
  if (In(name, {"nfs", "nfs4", "cifs", "smb2", "smb3", "smbfs", "9p", "fuse.sshfs", "ceph",
                "fuse.ceph", "glusterfs", "fuse.glusterfs", "lustre", "afs"}))
    f |= FS_NET;
  return f;
}

// The type mountinfo gives the mount of device `dev` ("fuse.sshfs", "nfs4", "ext3"), or "".
std::string MountFsType(uint64_t dev) {
  FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (f == nullptr) return {};
  char want[32];
  std::snprintf(want, sizeof want, " %u:%u ", major(dev), minor(dev));
  std::string type;
  char* line = nullptr;
  size_t cap = 0;
  while (type.empty() && getline(&line, &cap, f) > 0) {
    // "36 35 98:0 /root /mnt opts [optional fields] - fstype source superopts"; names in the
    // paths have their blanks escaped, so " - " only appears as the separator.
    std::string_view l(line);
    size_t sep = l.find(" - ");
    if (l.find(want) == std::string_view::npos || sep == std::string_view::npos) continue;
    std::string_view rest = l.substr(sep + 3);
    type = std::string(rest.substr(0, rest.find(' ')));
  }
  std::free(line);
  std::fclose(f);
  return type;
}

std::string FsName(long type, uint64_t dev) {
  const char* byMagic = nullptr;
  for (const auto& m : kMagics)
    if (m.type == type) byMagic = m.name;
  // One magic number covers several mount types (ext2/3/4, nfs/nfs4, every FUSE file system);
  // mountinfo tells them apart.
  if (byMagic == nullptr || type == kExtMagic || type == kFuseMagic || type == kNfsMagic) {
    std::string t = MountFsType(dev);
    if (!t.empty()) return t;
  }
  if (byMagic != nullptr) return byMagic;
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(type));
  return hex;
}

// An xattr name space is supported when asking for a missing name says "no such attribute"
// rather than "not supported".
bool XattrSupported(const std::string& path, const char* name) {
  return ::getxattr(path.c_str(), name, nullptr, 0) >= 0 || errno == ENODATA;
}

uint32_t DioOffsetAlign(int fd) {
  struct statx sx;
  std::memset(&sx, 0, sizeof sx);
  if (::statx(fd, "", AT_EMPTY_PATH, kStatxDioAlign, &sx) != 0) return 0;
  if (!(sx.stx_mask & kStatxDioAlign)) return 0;
  uint32_t align = 0;
  std::memcpy(&align, reinterpret_cast<const char*>(&sx) + kDioOffsetAlignAt, sizeof align);
  return align;
}

uint32_t ReadSysU32(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "re");
  if (f == nullptr) return 0;
  unsigned v = 0;
  if (std::fscanf(f, "%u", &v) != 1) v = 0;
  std::fclose(f);
  return v;
}

// The logical block size of the block device behind `dev` (a partition asks its disk).
uint32_t LogicalBlockSize(uint64_t dev) {
  std::string base =
      "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  uint32_t v = ReadSysU32(base + "/queue/logical_block_size");
  if (v == 0) v = ReadSysU32(base + "/../queue/logical_block_size");
  return v;
}

enum class Direct { kYes, kNo, kUnknown };

// Opens `file` with O_DIRECT to see whether the volume takes it.
Direct TryDirectFile(const std::string& file, uint32_t* align) {
  UniqueFd fd(RetryEintr([&] { return ::open(file.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC); }));
  if (fd.valid()) {
    *align = DioOffsetAlign(fd.get());
    return Direct::kYes;
  }
  return errno == EINVAL ? Direct::kNo : Direct::kUnknown;
}

// An unnamed temporary file in `dir` leaves nothing behind, whatever happens to the process.
Direct TryDirectTmpFile(const std::string& dir, uint32_t* align) {
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_DIRECT | O_CLOEXEC, 0600));
  if (fd.valid()) {
    *align = DioOffsetAlign(fd.get());
    return Direct::kYes;
  }
  if (errno != EINVAL) return Direct::kUnknown;  // no O_TMPFILE here, read-only, no access
  // EINVAL is also the answer of a file system without O_TMPFILE on some kernels; only if a
  // buffered temporary file works was it O_DIRECT that was refused.
  UniqueFd plain(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  return plain.valid() ? Direct::kNo : Direct::kUnknown;
}

// Some regular file among the first entries of `dir`, or "".
std::string SomeFileIn(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  for (int i = 0; i < 64 && found.empty(); ++i) {
    dirent* e = ::readdir(d);
    if (e == nullptr) break;
    if (e->d_type == DT_REG) found = dir + "/" + e->d_name;
  }
  ::closedir(d);
  return found;
}

VolumeInfo Probe(const std::string& path, const struct stat& st, long type) {
  VolumeInfo v;
  v.dev = st.st_dev;
  v.fsName = FsName(type, v.dev);
  v.fsFlags = KindFlags(v.fsName);
  if (!(v.fsFlags & FS_FAT)) v.fsFlags |= FS_REPARSE | FS_HARDLINK;
  if (XattrSupported(path, "system.posix_acl_access")) v.fsFlags |= FS_ACL;
  if (XattrSupported(path, "user.tvc.probe")) v.fsFlags |= FS_STREAM;
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) == 0 && vfs.f_bsize > 0)
    v.clusterSize = static_cast<uint32_t>(vfs.f_bsize);

  uint32_t align = 0;
  Direct d = Direct::kUnknown;
  if (S_ISREG(st.st_mode)) d = TryDirectFile(path, &align);
  std::string dir = path;
  if (!S_ISDIR(st.st_mode)) {
    size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  }
  if (d == Direct::kUnknown) d = TryDirectTmpFile(dir, &align);
  if (d == Direct::kUnknown) {
    std::string file = SomeFileIn(dir);
    if (!file.empty()) d = TryDirectFile(file, &align);
  }
  v.directIo = d != Direct::kNo;
  if (align == 0) align = LogicalBlockSize(v.dev);
  if (align != 0) v.sectorSize = align;
  return v;
}

std::mutex g_mu;
// Guarded by g_mu. Keyed by device and file-system type: an overlay reports the device of the
// layer that holds a file, which must not be confused with that layer's own volume.
std::map<std::pair<uint64_t, long>, VolumeInfo> g_volumes;

}  // namespace

Result<VolumeInfo> QueryVolume(const std::string& path) {
  std::string existing;
  struct stat st;
  if (!posix::NearestExisting(path, &existing, &st)) return Status::Error(errno, "stat " + path);
  struct statfs sfs;
  if (::statfs(existing.c_str(), &sfs) != 0) return Status::Error(errno, "statfs " + existing);
  auto key = std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<long>(sfs.f_type));
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_volumes.find(key);
    if (it != g_volumes.end()) return it->second;
  }
  // Probed outside the lock: on a network volume the probes take round trips. Two threads
  // may probe the same volume at once; the first answer stored is kept.
  VolumeInfo v = Probe(existing, st, key.second);
  std::lock_guard<std::mutex> lock(g_mu);
  return g_volumes.emplace(key, std::move(v)).first->second;
}

}  // namespace tvc::platform
