// Fidelity report: texts, the prediction from volume capabilities, losses from results.
#include "engine/fidelity.h"

#include <algorithm>

#include "platform/error.h"

namespace tvc {
namespace {

using platform::ExtOutcome;
using platform::ExtPartResult;

// Pairs each LossKind with the label a report line opens with. What searches it linearly, so the
// order of rows does not matter, but a kind left out of the table shows as "?".
struct KindText {
  LossKind kind;
  const char* what;
};
constexpr KindText kKindTexts[] = {
    {LossKind::kOwner, "Owner"},
    {LossKind::kGroup, "Group"},
    {LossKind::kMode, "Permissions"},
    {LossKind::kSetId, "Set-id and sticky bits"},
    {LossKind::kAcl, "ACL"},
    {LossKind::kDefaultAcl, "Default ACL"},
    {LossKind::kTrustedXattrs, "trusted.* attributes"},
    {LossKind::kSecurityXattrs, "security.* attributes"},
    {LossKind::kUserXattrs, "user.* attributes"},
    {LossKind::kXattr, "Attribute"},
    {LossKind::kHardLink, "Hard link"},
    {LossKind::kTimePrecision, "Time stamp precision"},
    {LossKind::kSetIdOwner, "Set-id bits"},
};

const char* What(LossKind kind) {
  for (const KindText& t : kKindTexts)
    if (t.kind == kind) return t.what;
  return "?";
}

// Only kind and code are set here; name stays empty. AddLoss matches on kind and name, so two
// unnamed losses of the same kind collapse into one.
FidelityLoss Loss(LossKind kind, int code) {
  FidelityLoss l;
  l.kind = kind;
  l.code = code;
  return l;
}

// True only for a lost capability whose nonzero code classifies as kUnsupported. A capability
// dropped silently (code 0) or refused for another reason does not qualify.
bool RefusedAsUnsupported(const platform::Capability& c) {
  return c.Lost() && c.code != 0 && platform::ClassifyExtError(c.code) == ExtOutcome::kUnsupported;
}

void DecideTimes(const EntryExtData& e, const platform::VolumeCaps& caps,
                 std::vector<FidelityLoss>* losses) {
  // Granularity is in 100-ns units, and 1 or less keeps every time exactly. Example: g =
  // 20'000'000 (2 s) and lastWriteTime 1'000'000'005 leave a remainder, so one loss is added that
  // shows "2 s". A time already on a multiple is stored exactly and adds nothing.
  int64_t g = caps.timeGranularity;
  if (g <= 1 || e.lastWriteTime % g == 0) return;
  FidelityLoss l = Loss(LossKind::kTimePrecision, 0);
  l.granularity = g;
  AddLoss(losses, l);
}

void DecideMode(const EntryExtData& e, const platform::VolumeCaps& caps, ExtPlan* plan,
                std::vector<FidelityLoss>* losses) {
  // 07000 covers set-uid, set-gid and sticky together.
  bool setId = (e.mode & 07000) != 0;
  if (caps.mode.Lost()) {
    plan->security.mode = false;
    // A volume without modes may still present one fixed mode for files and one for directories.
    // When its permission bits equal the source's (0755 against 0755), no kMode loss is added. A
    // fixed mode of 0 always counts as a loss.
    uint32_t fixed = e.isDir ? caps.fixedDirMode : caps.fixedFileMode;
    if (fixed == 0 || (fixed & 0777) != (e.mode & 0777))
      AddLoss(losses, Loss(LossKind::kMode, caps.mode.code));
    if (setId) AddLoss(losses, Loss(LossKind::kSetId, caps.mode.code));
  } else if (setId && caps.setId.Lost()) {
    AddLoss(losses, Loss(LossKind::kSetId, caps.setId.code));
  }
}

void DecideOwner(const EntryExtData& e, const platform::VolumeCaps& caps, ExtPlan* plan,
                 std::vector<FidelityLoss>* losses) {
  if (!caps.owner.Lost()) return;
  // newUid/newGid are what a new file gets on this volume. When they already equal the source's,
  // nothing visible is lost and nothing is reported.
  bool uidLost = e.blocks.uid != caps.newUid, gidLost = e.blocks.gid != caps.newGid;
  if (uidLost) AddLoss(losses, Loss(LossKind::kOwner, caps.owner.code));
  // Without the privilege to give files away, a user may still change the group to one of
  // their own: that is tried per entry. A volume that ignores or refuses owners keeps none.
  if (platform::ClassifyExtError(caps.owner.code) == ExtOutcome::kNotPermitted) return;
  // The owner part is skipped, and the group loss reported, only when owners are ignored or
  // refused outright. For kNotPermitted the writer still tries the group per entry, and the
  // attempt's result tells.
  plan->security.owner = false;
  if (gidLost) AddLoss(losses, Loss(LossKind::kGroup, caps.owner.code));
}

void DecideSecurity(const EntryExtData& e, const platform::VolumeCaps& caps, ExtPlan* plan,
                    std::vector<FidelityLoss>* losses) {
  // Owner, ACL and attribute decisions all depend on the ACL option. Without it none of these
  // blocks is copied, so nothing is skipped or reported.
  if (!e.copyAcl) return;
  if (e.blocks.security) DecideOwner(e, caps, plan, losses);
  if (caps.acl.Lost()) {
    // The ACL part is skipped for every entry on such a volume. Losses are listed only for the
    // ACLs this entry actually has.
    plan->security.acl = false;
    if (e.blocks.accessAcl) AddLoss(losses, Loss(LossKind::kAcl, caps.acl.code));
    if (e.blocks.defaultAcl) AddLoss(losses, Loss(LossKind::kDefaultAcl, caps.acl.code));
  }
  uint32_t ns = e.blocks.eaNamespaces;
  if (caps.trustedXattr.Lost()) {
    // The skip bit is set even when this entry has no such attributes, so the writer never tries
    // the name space on this volume.
    plan->skipEaNamespaces |= platform::EA_NS_TRUSTED;
    if (ns & platform::EA_NS_TRUSTED)
      AddLoss(losses, Loss(LossKind::kTrustedXattrs, caps.trustedXattr.code));
  }
  if (RefusedAsUnsupported(caps.securityXattr)) {
    plan->skipEaNamespaces |= platform::EA_NS_SECURITY;
    if (ns & platform::EA_NS_SECURITY)
      AddLoss(losses, Loss(LossKind::kSecurityXattrs, caps.securityXattr.code));
  }
}

// Adds a loss for a failed result that is a fidelity outcome; returns the code of one that
// is an error, else 0.
int Classify(const ExtPartResult& r, FidelityLoss loss, std::vector<FidelityLoss>* losses) {
  // A fidelity outcome becomes a loss that carries the result's code. It is not a job error, so it
  // returns 0.
  if (platform::IsFidelityOutcome(r.outcome)) {
    loss.code = r.code;
    AddLoss(losses, std::move(loss));
    return 0;
  }
  // A kFailed result without a code returns -1, so the caller still sees an error. Any other
  // outcome returns 0.
  return r.outcome == ExtOutcome::kFailed ? (r.code != 0 ? r.code : -1) : 0;
}

}  // namespace

// Picks the largest unit that divides exactly, trying s, then ms, then us. Example: 150'000 is not
// a multiple of 10'000'000 but is of 10'000, giving "15 ms". 5 falls through to "500 ns".
std::string FormatGranularity(int64_t units) {
  struct Unit {
    int64_t size;
    const char* name;
  };
  constexpr Unit kUnits[] = {{10'000'000, "s"}, {10'000, "ms"}, {10, "us"}};
  for (const Unit& u : kUnits) {
    if (units >= u.size && units % u.size == 0)
      return std::to_string(units / u.size) + " " + u.name;
  }
  return std::to_string(units * 100) + " ns";
}

std::string FormatLoss(const FidelityLoss& loss) {
  std::string text = What(loss.kind);
  if (loss.kind == LossKind::kXattr) text += " " + loss.name;
  text += " not preserved (";
  // The text in parentheses gives the cause. Time precision and set-id owner have fixed texts;
  // code 0 means accepted and dropped; any other code uses its system error text.
  if (loss.kind == LossKind::kTimePrecision)
    text += "the file system keeps " + FormatGranularity(loss.granularity);
  else if (loss.kind == LossKind::kSetIdOwner)
    text += "the copy has another owner or group";
  else if (loss.code == 0)
    text += "not kept by the file system";
  else
    text += platform::ErrorText(loss.code);
  return text + ")";
}

std::string FormatLosses(const std::vector<FidelityLoss>& losses) {
  std::string text;
  for (const FidelityLoss& l : losses) {
    if (!text.empty()) text += "; ";
    text += FormatLoss(l);
  }
  return text;
}

uint32_t ModeForCopyOwner(uint32_t mode, uint32_t srcUid, uint32_t srcGid, uint32_t copyUid,
                          uint32_t copyGid) {
  // Set-uid (04000) is cleared when the owner differs and set-gid (02000) when the group differs;
  // sticky is kept. Example: 06755 with another owner but the same group gives 02755.
  if (copyUid != srcUid) mode &= ~uint32_t{04000};
  if (copyGid != srcGid) mode &= ~uint32_t{02000};
  return mode;
}

void AddLoss(std::vector<FidelityLoss>* losses, FidelityLoss loss) {
  // A linear scan means the first loss of a kind and name stays, with its code. A later failure of
  // the same item does not replace a predicted loss.
  bool present = std::any_of(losses->begin(), losses->end(), [&](const FidelityLoss& l) {
    return l.kind == loss.kind && l.name == loss.name;
  });
  if (!present) losses->push_back(std::move(loss));
}

void DecideFidelity(const EntryExtData& entry, const platform::VolumeCaps& caps, ExtPlan* plan,
                    std::vector<FidelityLoss>* losses) {
  *plan = ExtPlan();
  DecideTimes(entry, caps, losses);
  // A symbolic link has no mode or ACL of its own on Linux; its owner is copied.
  if (!entry.isLink) DecideMode(entry, caps, plan, losses);
  DecideSecurity(entry, caps, plan, losses);
  // Streams and links are skipped whether or not this entry has any: nothing at all of them
  // (not even the removal of stale streams) can succeed on such a volume.
  if (caps.userXattr.Lost()) {
    // The streams part of the plan is switched off here, whether or not this entry has streams.
    plan->streams = false;
    if (entry.hasStreams) AddLoss(losses, Loss(LossKind::kUserXattrs, caps.userXattr.code));
  }
  if (caps.hardLink.Lost()) {
    // With hard links lost, a further name is copied as a file of its own.
    plan->hardLink = false;
    if (entry.hardLinked) AddLoss(losses, Loss(LossKind::kHardLink, caps.hardLink.code));
  }
}

int AddSecurityLosses(const platform::SecurityApplyResult& result,
                      std::vector<FidelityLoss>* losses) {
  // The order of rows sets the order of losses in the record and which error counts as first.
  const struct {
    const ExtPartResult& part;
    LossKind kind;
  } rows[] = {
      {result.owner, LossKind::kOwner}, {result.group, LossKind::kGroup},
      {result.mode, LossKind::kMode},   {result.setId, LossKind::kSetId},
      {result.acl, LossKind::kAcl},     {result.defaultAcl, LossKind::kDefaultAcl},
  };
  int firstError = 0;
  for (const auto& r : rows) {
    // Every row is classified even after an error, so all losses are recorded. Only the first
    // nonzero error is kept.
    int err = Classify(r.part, Loss(r.kind, 0), losses);
    if (firstError == 0) firstError = err;
  }
  return firstError;
}

int AddXattrLosses(const platform::XattrApplyResult& result, std::vector<FidelityLoss>* losses) {
  int firstError = 0;
  for (const platform::XattrProblem& p : result.problems) {
    FidelityLoss l = Loss(LossKind::kXattr, 0);
    l.name = p.name;
    int err = Classify(p.result, std::move(l), losses);
    if (firstError == 0) firstError = err;
  }
  return firstError;
}

int AddXattrLoss(std::string_view name, int code, std::vector<FidelityLoss>* losses) {
  FidelityLoss l = Loss(LossKind::kXattr, 0);
  l.name = std::string(name);
  // The outcome is derived from the code by ClassifyExtError. The single result then goes through
  // the same path as the writer's results.
  return Classify({platform::ClassifyExtError(code), code}, std::move(l), losses);
}

}  // namespace tvc
