// What a Windows volume keeps of an entry's metadata. The volume says it itself through the
// flags of GetVolumeInformationW (platform/volume.h has them), so nothing is tried on scratch
// entries here: ACLs and owners live in the security descriptor (FILE_PERSISTENT_ACLS),
// streams need FILE_NAMED_STREAMS, links their own flags, and the time granularity follows
// from the file system's name. Windows has no "trusted." or "security." attributes (the
// attribute calls refuse them), no permission bits beyond the read-only attribute, and no
// set-id bits: those are either refused or left unasked.
#include <cstdlib>

#include "platform/volume.h"
#include "platform/volume_caps.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

void Answer(Capability* c, bool kept) {
  c->probed = true;
  c->kept = kept;
  c->code = kept ? 0 : static_cast<int>(ERROR_NOT_SUPPORTED);
}

// 100-ns units: NTFS and ReFS keep every time the program carries, exFAT 10 ms, FAT 2 s.
int64_t Granularity(const VolumeInfo& v) {
  if (v.fsFlags & (FS_NTFS | FS_REFS)) return 1;
  if (v.fsName == "exFAT") return 100000;
  if (v.fsFlags & FS_FAT) return 20000000;
  return 0;
}

}  // namespace

Result<VolumeCaps> ProbeVolumeCaps(const std::string& dir, uint32_t probes) {
  probes &= CAPPROBE_ALL;
  auto volume = QueryVolume(dir);
  if (!volume.ok()) return volume.status();
  const VolumeInfo& v = volume.value();
  VolumeCaps caps;
  caps.dev = v.dev;
  // Mode and set-id bits are not asked: there is nothing of them to keep or lose here.
  caps.probes = probes & ~CAPPROBE_MODE;
  if (probes & CAPPROBE_ACL) Answer(&caps.acl, v.fsFlags & FS_ACL);
  if (probes & CAPPROBE_OWNER) Answer(&caps.owner, v.fsFlags & FS_ACL);
  if (probes & CAPPROBE_USER_XATTR) Answer(&caps.userXattr, v.fsFlags & FS_STREAM);
  if (probes & CAPPROBE_TRUSTED_XATTR) Answer(&caps.trustedXattr, false);
  if (probes & CAPPROBE_SECURITY_XATTR) Answer(&caps.securityXattr, false);
  if (probes & CAPPROBE_HARDLINK) Answer(&caps.hardLink, v.fsFlags & FS_HARDLINK);
  if (probes & CAPPROBE_SYMLINK) Answer(&caps.symlink, v.fsFlags & FS_REPARSE);
  if (probes & CAPPROBE_TIME) caps.timeGranularity = Granularity(v);
  const char* text = std::getenv("TVC_VOLUME_CAPS");
  CapsOverride forced;
  if (text != nullptr && ParseCapsOverride(text, &forced))
    ApplyCapsOverride(forced, static_cast<int>(ERROR_NOT_SUPPORTED), &caps);
  return caps;
}

// QueryVolume already answers once per volume, and nothing else is asked of the system.
Result<VolumeCaps> QueryVolumeCaps(const std::string& dir, uint32_t probes) {
  return ProbeVolumeCaps(dir, probes);
}

}  // namespace tvc::platform
