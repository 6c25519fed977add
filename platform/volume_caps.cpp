// The pure pieces of the volume probes: forced answers and the time-stamp granularity.
#include "platform/volume_caps.h"

#include <charconv>

#include "platform/volume.h"

namespace tvc::platform {
namespace {

struct NamedProbe {
  std::string_view name;
  uint32_t bit;
};
constexpr NamedProbe kProbeNames[] = {
    {"acl", CAPPROBE_ACL},
    {"user_xattr", CAPPROBE_USER_XATTR},
    {"trusted_xattr", CAPPROBE_TRUSTED_XATTR},
    {"security_xattr", CAPPROBE_SECURITY_XATTR},
    {"owner", CAPPROBE_OWNER},
    {"mode", CAPPROBE_MODE},
    {"setid", CAPFORCE_SETID},
    {"hardlink", CAPPROBE_HARDLINK},
    {"symlink", CAPPROBE_SYMLINK},
};
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "<number><unit>" with unit ns, us, ms or s, as 100-ns units; 0 when unreadable, not
// positive, or finer than 100 ns.
int64_t ParseDuration(std::string_view text) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || n <= 0 || n > 1'000'000'000) return 0;
  std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
  if (unit == "ns") return n % 100 == 0 ? n / 100 : 0;
  if (unit == "us") return n * 10;
  if (unit == "ms") return n * 10'000;
  if (unit == "s") return n * 10'000'000;
  return 0;
}

void Lose(Capability* c, int code) {
  c->probed = true;
  c->kept = false;
  c->code = code;
}

void AdjustFlag(const Capability& c, uint32_t flag, uint32_t* flags) {
  if (!c.probed) return;
  if (c.kept)
    *flags |= flag;
  else
    *flags &= ~flag;
}

}  // namespace

uint32_t VolumeCaps::AdjustFsFlags(uint32_t fsFlags) const {
  AdjustFlag(acl, FS_ACL, &fsFlags);
  AdjustFlag(userXattr, FS_STREAM, &fsFlags);
  AdjustFlag(symlink, FS_REPARSE, &fsFlags);
  AdjustFlag(hardLink, FS_HARDLINK, &fsFlags);
  return fsFlags;
}

bool ParseCapsOverride(std::string_view text, CapsOverride* out) {
  *out = CapsOverride();
  CapsOverride parsed;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) continue;
    if (item.starts_with("time=")) {
      parsed.timeGranularity = ParseDuration(item.substr(5));
      if (parsed.timeGranularity == 0) return false;
      continue;
    }
    bool known = false;
    for (const NamedProbe& p : kProbeNames) {
      if (p.name == item) {
        parsed.lost |= p.bit;
        known = true;
      }
    }
    if (!known) return false;
  }
  *out = parsed;
  return true;
}

void ApplyCapsOverride(const CapsOverride& forced, int unsupportedCode, VolumeCaps* caps) {
  struct {
    uint32_t bit;
    Capability* cap;
    int code;
  } rows[] = {
      {CAPPROBE_ACL, &caps->acl, unsupportedCode},
      {CAPPROBE_USER_XATTR, &caps->userXattr, unsupportedCode},
      {CAPPROBE_TRUSTED_XATTR, &caps->trustedXattr, unsupportedCode},
      {CAPPROBE_SECURITY_XATTR, &caps->securityXattr, unsupportedCode},
      {CAPPROBE_OWNER, &caps->owner, 0},
      {CAPPROBE_MODE, &caps->mode, 0},
      {CAPPROBE_MODE | CAPFORCE_SETID, &caps->setId, 0},
      {CAPPROBE_HARDLINK, &caps->hardLink, unsupportedCode},
      {CAPPROBE_SYMLINK, &caps->symlink, unsupportedCode},
  };
  for (const auto& r : rows) {
    if (forced.lost & r.bit) Lose(r.cap, r.code);
  }
  // A file system that keeps no mode shows one of its own, which no probe has seen here: no
  // source mode can be taken for kept then.
  if (forced.lost & CAPPROBE_MODE) caps->fixedFileMode = caps->fixedDirMode = 0;
  if (forced.timeGranularity > 0) caps->timeGranularity = forced.timeGranularity;
}

int64_t TimeGranularityFromProbe(int64_t setSec, int64_t setNsec, int64_t gotSec, int64_t gotNsec) {
  constexpr int64_t kNs = 1'000'000'000;
  // Granularities seen on Linux file systems, finest first: nanoseconds (ext4, xfs, btrfs,
  // tmpfs), 100 ns (ntfs3), microseconds (some network file systems), 10 ms (exFAT), whole
  // seconds (ext4 with 128-byte inodes, ext3), two seconds (FAT).
  constexpr int64_t kCandidates[] = {1, 100, 1000, 1'000'000, 10'000'000, kNs, 2 * kNs};
  int64_t set = setSec * kNs + setNsec, got = gotSec * kNs + gotNsec;
  for (int64_t g : kCandidates) {
    int64_t down = set - set % g;
    int64_t nearest = set % g * 2 >= g ? down + g : down;
    if (got == down || got == nearest) return g < 100 ? 1 : g / 100;
  }
  return 0;
}

}  // namespace tvc::platform
