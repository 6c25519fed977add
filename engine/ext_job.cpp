/*
 * Turns a job's mode and flags into extended-data options, probing the destination volume only
 * when one applies, then serves them to the capturing and reporting threads. NextExtBlock
 * separately steps through blocks laid end to end, each a header, a name and data.
 */
#include "engine/ext_job.h"

namespace tvc {

namespace {
// Whether the command writes entries of its own, to which extended data can go.
bool CopiesEntries(int32_t mode) {
  return mode == MODE_COPY || mode == MODE_EXIST_COPY || mode == MODE_SYNC || mode == MODE_MOVE;
}
}  // namespace

void ExtJob::Reset() {
  // Every field returns to its initial value; the atomic flags are stored one by one.
  acl_ = streams_ = linkdest_ = false;
  reportAll_[0] = reportAll_[1] = false;
  for (auto& r : reported_) r.store(false);
  notPreserved_.store(0);
  haveCaps_ = false;
  caps_ = platform::VolumeCaps{};
}

void ExtJob::Setup(Env* env, const Info& info, const std::string& dstBase) {
  Reset();
  const bool copies = CopiesEntries(info.mode);
  acl_ = copies && (info.flags & WITH_ACL);
  streams_ = copies && (info.flags & WITH_ALTSTREAM);
  linkdest_ = copies && (info.flags & RESTORE_HARDLINK);
  reportAll_[0] = info.flags & REPORT_ACL_ERROR;
  reportAll_[1] = info.flags & REPORT_STREAM_ERROR;
  // A copy without these options probes and sets nothing of them.
  if ((!any() && !linkdest_) || (info.flags & LISTING_ONLY)) return;
  uint32_t probes = platform::CAPPROBE_MODE | platform::CAPPROBE_TIME;
  if (acl_)
    probes |= platform::CAPPROBE_ACL | platform::CAPPROBE_OWNER | platform::CAPPROBE_TRUSTED_XATTR |
              platform::CAPPROBE_SECURITY_XATTR;
  if (streams_) probes |= platform::CAPPROBE_USER_XATTR;
  if (linkdest_) probes |= platform::CAPPROBE_HARDLINK;
  // On a failed probe haveCaps_ stays false, so caps() returns null and every part is tried.
  auto caps = env->QueryVolumeCaps(dstBase, probes);
  if (caps.ok()) {
    caps_ = caps.value();
    haveCaps_ = true;
  }
}

void ExtJob::Capture(Env* env, platform::NativeHandle h, FileExt* out) const {
  if (acl_) {
    out->securityStatus = env->CaptureSecurityBlock(h, &out->security);
    out->eaStatus = env->CaptureEaBlock(h, &out->ea, &out->unreadable);
  }
  if (streams_) out->streamsStatus = env->ListStreams(h, &out->streams);
}

bool ExtJob::ShouldReport(ExtReport kind) {
  size_t i = kind == ExtReport::kAcl ? 0 : 1;
  if (reportAll_[i]) return true;
  // exchange returns the old value, so among threads racing on one kind exactly one sees false and
  // reports; later calls get true.
  return !reported_[i].exchange(true);
}

bool NextExtBlock(std::string_view data, size_t* off, std::string_view* block, uint32_t* streamId) {
  if (*off + platform::kExtHeaderSize > data.size()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + *off);
  // Reads n bytes from offset at as a little-endian number: bytes 0x34 0x12 give 0x1234.
  auto le = [p](int at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[at + i];
    return v;
  };
  uint64_t size = le(8, 8);
  uint64_t nameSize = le(16, 4);
  uint64_t total = platform::kExtHeaderSize + nameSize + size;
  // nameSize fits in 32 bits and size is bounded by data.size() first, so total cannot wrap; it is
  // then compared with what remains after *off, e.g. total 70 at off 40 of 100 fails.
  if (size > data.size() || total > data.size() - *off) return false;
  *streamId = static_cast<uint32_t>(le(0, 4));
  *block = data.substr(*off, static_cast<size_t>(total));
  *off += static_cast<size_t>(total);
  return true;
}

}  // namespace tvc
