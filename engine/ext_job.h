// Extended data of a job: what the ACL and stream options ask for, what the destination volume
// keeps of it (probed once per job), the captured data of one source entry, and the job-wide
// state of the fidelity report (the count of entries that lost something, and the refusals
// already named in the error text).
//
// Threads: Setup runs on the controller's thread before the job starts; afterwards the options
// and capabilities are only read (any thread). Capture runs on the open workers and the reader;
// the counters and report flags are atomics used by the writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/env.h"
#include "engine/info.h"
#include "platform/ext_data.h"
#include "platform/status.h"
#include "platform/volume_caps.h"

namespace tvc {

// What the reader captured of one source file or directory (owned by its FileStat while the
// batch is open). Failures are kept for the reader to report on its own thread.
struct FileExt {
  std::string security;  // security block; empty: not captured
  std::string ea;        // EA block; empty: not captured
  std::vector<platform::StreamInfo> streams;
  Status securityStatus, eaStatus, streamsStatus;
  std::vector<platform::XattrProblem> unreadable;  // attributes that exist but cannot be read
};

// The once-per-job reports of refusals (without the settings that ask for every one).
enum class ExtReport : uint8_t { kAcl, kStream };

class ExtJob {
 public:
  // Takes the options of `info` and, when any applies to the job's command, probes the
  // destination volume `dstBase` (once per volume and process). A listing (LISTING_ONLY) does
  // not probe: a probe makes and removes a scratch directory there, and a listing changes
  // nothing; it has no answers, like a job whose probe failed. Controller thread.
  void Setup(Env* env, const Info& info, const std::string& dstBase);
  // Forgets the previous job: no options, no answers, nothing counted. Controller thread.
  void Reset();

  bool acl() const { return acl_; }
  bool streams() const { return streams_; }
  bool any() const { return acl_ || streams_; }
  // Hard links are to be restored (--linkdest on a copying command, and the destination volume
  // was not found without them).
  bool hardLinks() const { return linkdest_ && !(haveCaps_ && caps_.hardLink.Lost()); }
  // Hard links were asked for, and the destination volume cannot make them: every name of a
  // multiply linked file becomes a file of its own, which the fidelity report names.
  bool hardLinksLost() const { return linkdest_ && haveCaps_ && caps_.hardLink.Lost(); }
  // The probed answers; null when the volume could not be probed (every part is then tried).
  const platform::VolumeCaps* caps() const { return haveCaps_ ? &caps_ : nullptr; }

  // Captures what the options ask for of the open entry `h` into *out. Any thread.
  void Capture(Env* env, platform::NativeHandle h, FileExt* out) const;

  // Whether a refusal of `kind` is to be named in the error text now: always with the setting
  // that asks for every one (aclerr_log, streamerr_log), else the first time in the job only.
  bool ShouldReport(ExtReport kind);

  void CountNotPreserved() { notPreserved_.fetch_add(1, std::memory_order_relaxed); }
  int64_t notPreserved() const { return notPreserved_.load(std::memory_order_relaxed); }

 private:
  bool acl_ = false, streams_ = false, linkdest_ = false;
  bool reportAll_[2] = {false, false};
  bool haveCaps_ = false;
  platform::VolumeCaps caps_;
  std::atomic<bool> reported_[2] = {false, false};
  std::atomic<int64_t> notPreserved_{0};
};

// The blocks of a data area that holds several of them one after another (a directory's
// request): splits off the next whole block at *off. False at the end, or when what is left
// is not a whole block.
bool NextExtBlock(std::string_view data, size_t* off, std::string_view* block, uint32_t* streamId);

}  // namespace tvc
