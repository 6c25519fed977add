// What a destination volume keeps of an entry's metadata, found out by trying it once.
//
// A file system may refuse something (ACLs on vfat), accept and silently drop it (owners on
// vfat mounted "quiet"), or keep it coarser (time stamps of 2 s on FAT, of 1 s on ext4 with
// small inodes). The copy has to say so per entry; the probes here find it out once per volume
// on a scratch directory inside a directory of that volume, so that a tree of a million files
// costs no more than one probe. They never touch the user's entries: the scratch directory and
// everything in it are removed before the call returns.
//
// The variable TVC_VOLUME_CAPS forces answers where a suitable file system cannot be mounted
// (tests): a comma-separated list of capability names that are then reported as not kept:
// "acl", "user_xattr", "trusted_xattr", "security_xattr", "owner", "mode", "setid",
// "hardlink", "symlink", and "time=<duration>" (100ns, 1us, 1ms, 10ms, 1s, 2s) for the time
// stamp granularity. Forced refusals carry "not supported" as their reason; forced owner, mode
// and set-id losses read as ignored by the file system. An unreadable value is ignored whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tvc::platform {

// Which probes to run (CAPPROBE_*). A job asks only for what its options need: a copy without
// ACL, attribute and link options needs mode, set-id and time probes only, and so never sets
// an attribute, an ACL or an owner anywhere.
inline constexpr uint32_t CAPPROBE_ACL = 0x1;
inline constexpr uint32_t CAPPROBE_USER_XATTR = 0x2;
inline constexpr uint32_t CAPPROBE_TRUSTED_XATTR = 0x4;
inline constexpr uint32_t CAPPROBE_SECURITY_XATTR = 0x8;
inline constexpr uint32_t CAPPROBE_OWNER = 0x10;
inline constexpr uint32_t CAPPROBE_MODE = 0x20;  // permission bits, and set-id bits
inline constexpr uint32_t CAPPROBE_HARDLINK = 0x40;
inline constexpr uint32_t CAPPROBE_SYMLINK = 0x80;
inline constexpr uint32_t CAPPROBE_TIME = 0x100;
inline constexpr uint32_t CAPPROBE_ALL = 0x1ff;

// The answer of one probe.
struct Capability {
  bool probed = false;  // false: not asked (treat as kept, and let the real call tell)
  bool kept = true;
  // Why it is not kept: the system error of the refusal, or 0 when the file system accepted
  // the call and did not keep the value.
  int code = 0;
  bool Lost() const { return probed && !kept; }
};

struct VolumeCaps {
  uint64_t dev = 0;          // the volume's device number (FileMeta::dev)
  uint32_t probes = 0;       // CAPPROBE_* bits that were run
  Capability acl;            // POSIX access and default ACLs
  Capability userXattr;      // "user." attributes (alternate streams)
  Capability trustedXattr;   // "trusted." attributes
  Capability securityXattr;  // "security." attributes
  Capability owner;          // owner and group of an entry can be changed and are kept
  Capability mode;           // permission bits are kept
  Capability setId;          // set-uid, set-gid and sticky bits are kept
  Capability hardLink;
  Capability symlink;
  // Last-write time granularity in 100-ns units: 1 keeps every time the program carries, 10^7
  // is whole seconds; 0 when not probed or not recognised.
  int64_t timeGranularity = 0;
  // What a new entry gets here when owner or mode are not kept: the owner the file system
  // shows, and the mode a file (a directory) shows after a mode change was tried.
  uint32_t newUid = 0, newGid = 0;
  uint32_t fixedFileMode = 0, fixedDirMode = 0;

  // The volume flags these answers stand for (FS_ACL, FS_STREAM, FS_REPARSE, FS_HARDLINK of
  // platform/volume.h): set for what was probed and kept, cleared for what was probed and
  // lost, left as in `fsFlags` for what was not probed.
  uint32_t AdjustFsFlags(uint32_t fsFlags) const;
};

// Probes the volume of the directory `dir` in a scratch directory created inside it (inside
// its nearest existing ancestor when `dir` does not exist yet: a destination root is often made
// later), running the probes in `probes`, then applies TVC_VOLUME_CAPS. Fails when the scratch
// directory cannot be made (a read-only or foreign directory): the caller then has no answers
// and lets each real call tell. Safe from any thread; makes no use of the cache.
Result<VolumeCaps> ProbeVolumeCaps(const std::string& dir, uint32_t probes);
// The same, answered once per volume and process: a later call for the same volume runs only
// the probes not run yet and merges the answers. Safe from any thread.
Result<VolumeCaps> QueryVolumeCaps(const std::string& dir, uint32_t probes);

// ---- pure pieces, used by the probes (and tested on their own)

// Forced answers of TVC_VOLUME_CAPS.
// In CapsOverride::lost: the set-id bits alone (CAPPROBE_MODE forces both).
inline constexpr uint32_t CAPFORCE_SETID = 0x10000;
struct CapsOverride {
  uint32_t lost = 0;            // CAPPROBE_* bits (and CAPFORCE_SETID) forced to "not kept"
  int64_t timeGranularity = 0;  // forced granularity in 100-ns units, 0 for none
};
// Parses the variable's text; false (and *out emptied) for any name it does not know.
bool ParseCapsOverride(std::string_view text, CapsOverride* out);
// Marks the forced capabilities as probed and not kept: refusals (ACL, attributes, links)
// with `unsupportedCode` (the system's "not supported" error), owner, mode and set-id as
// ignored (code 0); a forced granularity replaces the probed one.
void ApplyCapsOverride(const CapsOverride& forced, int unsupportedCode, VolumeCaps* caps);

// The granularity (100-ns units) that turns the time set (seconds and nanoseconds since 1970)
// into the time read back, truncating or rounding to nearest; 0 when no usual granularity
// explains the pair.
int64_t TimeGranularityFromProbe(int64_t setSec, int64_t setNsec, int64_t gotSec, int64_t gotNsec);

}  // namespace tvc::platform
