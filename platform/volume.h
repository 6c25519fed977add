// What the engine needs to know about the volume that holds a path: its kind, its
// capabilities, and the sizes that non-buffered I/O must respect.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace tvc::platform {

// Volume kind and capability bits (`fsFlags`). Exactly one of NTFS, FAT, REFS, LTFS and OTHER
// is set.
inline constexpr uint32_t FS_NTFS = 0x1;     // fine time stamps, large files, links: ext4, xfs, ...
inline constexpr uint32_t FS_FAT = 0x2;      // vfat, exfat, msdos
inline constexpr uint32_t FS_REFS = 0x4;     // never set on POSIX
inline constexpr uint32_t FS_OTHER = 0x8;    // everything else (tmpfs, overlay, unknown FUSE, ...)
inline constexpr uint32_t FS_NET = 0x10;     // a network file system
inline constexpr uint32_t FS_SSD = 0x20;     // set by the drive grouping, not here
inline constexpr uint32_t FS_WEBDAV = 0x40;  // set by the drive grouping, not here
inline constexpr uint32_t FS_LTFS = 0x80;    // a tape file system
inline constexpr uint32_t FS_ACL = 0x100;    // keeps POSIX ACLs
inline constexpr uint32_t FS_STREAM = 0x200;       // accepts user. extended attributes
inline constexpr uint32_t FS_REPARSE = 0x400;      // has symbolic links
inline constexpr uint32_t FS_HARDLINK = 0x800;     // has hard links
inline constexpr uint32_t FS_CARDREADER = 0x2000;  // set by the drive grouping, not here

struct VolumeInfo {
  std::string fsName;  // the kernel's file-system type name ("ext4", "tmpfs", "fuse.sshfs")
  uint32_t fsFlags = 0;
  // Alignment of offsets and lengths for non-buffered I/O: the file system's direct-I/O
  // alignment when it reports one, else the device's logical block size, else 4096.
  uint32_t sectorSize = 4096;
  uint32_t clusterSize = 4096;  // the file system's block size
  uint64_t dev = 0;             // device number of the volume (as in FileMeta::dev)
  // Whether files on the volume can be opened for non-buffered I/O at all. When it could not
  // be tried (a read-only directory without files), true: an open then fails with EINVAL
  // and the caller falls back to buffered I/O for the file.
  bool directIo = true;
};

// Describes the volume that holds `path`. The path need not exist: the nearest existing parent
// is asked (a destination directory is often created later). The answers are probed once per
// volume and cached for the process; safe from any thread. Fails only when no part of the path
// can be examined.
Result<VolumeInfo> QueryVolume(const std::string& path);

}  // namespace tvc::platform
