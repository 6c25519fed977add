// The fidelity report: what of an entry the destination could not keep, and why.
//
// When the destination file system cannot hold something the source had (an owner, a mode,
// set-id bits, an ACL, attributes of a name space, a hard link, fine time stamps), the copy
// says so in one per-file record instead of dropping it silently, and counts the entry once.
// Two sources feed a record: DecideFidelity predicts, from the volume's probed capabilities,
// the losses that are certain before anything is tried (and tells the writer what it need not
// try; silent losses, such as rounded times or an owner the file system ignores, are only
// visible this way); the Add*Losses functions read the losses out of the writer's results.
// Losses are kept once per kind and name, so a prediction and a failed attempt of the same
// item make one line.
//
// Pure code: no system calls, safe from any thread on distinct objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ext_data.h"
#include "platform/volume_caps.h"

namespace tvc {

enum class LossKind : uint8_t {
  kOwner,
  kGroup,
  kMode,            // permission bits
  kSetId,           // set-uid, set-gid, sticky
  kAcl,             // access ACL
  kDefaultAcl,      // a directory's default ACL
  kTrustedXattrs,   // every "trusted." attribute of the entry
  kSecurityXattrs,  // every "security." attribute of the entry
  kUserXattrs,      // every stream ("user." attribute) of the entry
  kXattr,           // one attribute, named
  kHardLink,        // the entry was copied as a file of its own
  kTimePrecision,   // the last-write time was rounded
  kSetIdOwner,      // set-uid or set-gid left off: the copy has another owner or group
};

struct FidelityLoss {
  LossKind kind = LossKind::kOwner;
  // The system error that refused the item; 0 when the file system accepted and dropped it.
  int code = 0;
  int64_t granularity = 0;  // kTimePrecision: the volume's granularity, 100-ns units
  std::string name;         // kXattr: the attribute's full name
};

// "ACL not preserved (Operation not supported)", "Owner not preserved (not kept by the file
// system)", "Time stamp precision not preserved (the file system keeps 2 s)",
// "Attribute user.x not preserved (Argument list too long)".
std::string FormatLoss(const FidelityLoss& loss);
// The record of one entry: its losses joined with "; ", in the order they were added.
std::string FormatLosses(const std::vector<FidelityLoss>& losses);
// A granularity in 100-ns units as the largest whole unit: "100 ns", "10 ms", "2 s".
std::string FormatGranularity(int64_t units);

// Adds `loss` unless a loss of the same kind and name is there already.
void AddLoss(std::vector<FidelityLoss>* losses, FidelityLoss loss);

inline constexpr uint32_t kSetUidGidBits = 06000;

// The mode a copy may carry: the set-user-id bit only when the copy belongs to the source's
// owner, the set-group-id bit only when it belongs to the source's group (the sticky bit
// always). A set-id copy that belongs to somebody else would hand that owner's powers (root's,
// when root copies a user's tree) to whoever may run it; other copy tools clear them alike.
uint32_t ModeForCopyOwner(uint32_t mode, uint32_t srcUid, uint32_t srcGid, uint32_t copyUid,
                          uint32_t copyGid);

// What a source entry brings that the destination should keep.
struct EntryExtData {
  bool isDir = false;
  bool isLink = false;  // a symbolic link copied as a link: no mode or ACL of its own
  uint32_t mode = 0;    // 07777; applied to every copy, with or without options
  int64_t lastWriteTime = 0;
  bool copyAcl = false;              // security and EA blocks are copied (the ACL option)
  platform::ExtBlockSummary blocks;  // what those blocks hold
  bool hasStreams = false;           // streams are copied and the entry has some
  bool hardLinked = false;           // links are restored and the entry has further names
};

// What the writer should try for an entry. A part predicted lost is skipped: trying it could
// only fail again, once per entry (a million entries on a vfat stick).
struct ExtPlan {
  // The security block's parts; `mode` also stands for the plain mode change made without
  // the ACL option.
  platform::SecurityApplyPlan security;
  uint32_t skipEaNamespaces = 0;  // EA_NS_* bits for ApplyEaBlock
  bool streams = true;
  bool hardLink = true;  // false: copy a further name as a file of its own
};

// Predicts the certain losses of `entry` on a volume with `caps` into *losses (AddLoss) and
// fills *plan. Only probed answers count: what was not probed is tried, and the attempt tells.
// Attribute name spaces are skipped only when the volume refused them for every file alike
// ("trusted." refused at all, "security." unsupported): a security module may accept some
// "security." names and refuse others.
void DecideFidelity(const EntryExtData& entry, const platform::VolumeCaps& caps, ExtPlan* plan,
                    std::vector<FidelityLoss>* losses);

// The losses the writer's results show. Failures that are not fidelity outcomes
// (platform::IsFidelityOutcome) are errors of the job instead: each function returns the
// system error of the first such failure, or 0.
int AddSecurityLosses(const platform::SecurityApplyResult& result,
                      std::vector<FidelityLoss>* losses);
int AddXattrLosses(const platform::XattrApplyResult& result, std::vector<FidelityLoss>* losses);
// One failed attribute (a stream written on its own, an unreadable source attribute); the
// same return value.
int AddXattrLoss(std::string_view name, int code, std::vector<FidelityLoss>* losses);

}  // namespace tvc
