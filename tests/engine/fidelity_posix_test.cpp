// Written with POSIX paths and POSIX error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/fidelity.h"

namespace tvc {
namespace {

using platform::Capability;
using platform::ExtOutcome;
using platform::VolumeCaps;

// Time values count 100 ns units, so this is one second: FormatGranularity below reads 1 as "100
// ns" and this value as "1 s".
constexpr int64_t kSecond = 10'000'000;
constexpr Capability kKept{true, true, 0};
constexpr Capability kIgnored{true, false, 0};
// Unlike kIgnored, a refusal carries an errno, and the record quotes its text: Refused(EPERM)
// reads "(Operation not permitted)", while kIgnored reads "(not kept by the file system)".
Capability Refused(int code) {
  return {true, false, code};
}

// A volume whose every probe ran and answered "kept", at full precision, new entries root's.
VolumeCaps AllKept() {
  VolumeCaps c;
  // Without the probe bits nothing is predicted: the "nothing probed" row passes a default
  // VolumeCaps and expects an empty record.
  c.probes = platform::CAPPROBE_ALL;
  for (Capability* x : {&c.acl, &c.userXattr, &c.trustedXattr, &c.securityXattr, &c.owner, &c.mode,
                        &c.setId, &c.hardLink, &c.symlink})
    *x = kKept;
  // A granularity of one unit (100 ns) fits every lastWriteTime, so AllKept never predicts a time
  // loss.
  c.timeGranularity = 1;
  return c;
}

// The losses of a vfat stick: owners ignored, fixed modes, no set-id bits, no attributes, no
// links, two-second times.
VolumeCaps VfatLike() {
  VolumeCaps c = AllKept();
  c.owner = kIgnored;
  c.mode = kIgnored;
  c.setId = kIgnored;
  // The fixed modes decide the permission loss: an entry whose mode equals 0755 loses nothing,
  // while File's 0644 is reported.
  c.fixedFileMode = 0755;
  c.fixedDirMode = 0755;
  for (Capability* x : {&c.acl, &c.userXattr, &c.trustedXattr, &c.securityXattr})
    *x = Refused(EOPNOTSUPP);
  c.hardLink = Refused(EPERM);
  c.symlink = Refused(EPERM);
  // Two seconds is 20'000'000 units, so only a lastWriteTime that is a multiple of that is kept.
  // File's 1000 s qualifies; adding 1 unit or one second does not.
  c.timeGranularity = 2 * kSecond;
  return c;
}

// A file with mode 0644, owned by 1000:1000, last written at a whole even second.
EntryExtData File() {
  EntryExtData e;
  e.mode = 0644;
  // 1000 seconds is an even second, so the 2 s rows only report a loss after the row adds to it.
  e.lastWriteTime = 1000 * kSecond;
  e.blocks.security = true;
  // 1000 differs from the new entries' owner 0, so an ignored owner loses both owner and group;
  // the row that sets these to 0 expects no record.
  e.blocks.uid = e.blocks.gid = 1000;
  e.blocks.mode = 0644;
  return e;
}

// DecideFidelity fills a fresh plan and loss list on each call. The plan is copied out whole only
// when asked for, so one ExtPlan can be reused across calls. The losses come back as a single ";
// "-joined string.
std::string Decide(const EntryExtData& e, const VolumeCaps& caps, ExtPlan* plan = nullptr) {
  ExtPlan p;
  std::vector<FidelityLoss> losses;
  DecideFidelity(e, caps, &p, &losses);
  if (plan) *plan = p;
  return FormatLosses(losses);
}

// Each row changes the entry or the volume in one way and gives the record it must produce.
TEST(Fidelity, DecideRecords) {
  // Each row starts from File() and applies one change, so the expected record follows from that
  // change alone.
  auto with = [](auto change) {
    EntryExtData e = File();
    change(e);
    return e;
  };
  // Like `with`, but it starts from AllKept() and changes one capability.
  auto caps = [](auto change) {
    VolumeCaps c = AllKept();
    change(c);
    return c;
  };
  struct {
    const char* what;
    EntryExtData entry;
    VolumeCaps caps;
    std::string record;
  } rows[] = {
      {"everything kept", File(), AllKept(), ""},
      {"nothing probed: nothing predicted", File(), VolumeCaps(), ""},
      {"time with a fraction on 2 s", with([](EntryExtData& e) { e.lastWriteTime += 1; }),
       caps([](VolumeCaps& c) { c.timeGranularity = 2 * kSecond; }),
       "Time stamp precision not preserved (the file system keeps 2 s)"},
      {"time on an odd second on 2 s", with([](EntryExtData& e) { e.lastWriteTime += kSecond; }),
       caps([](VolumeCaps& c) { c.timeGranularity = 2 * kSecond; }),
       "Time stamp precision not preserved (the file system keeps 2 s)"},
      {"time on an even second on 2 s", File(),
       caps([](VolumeCaps& c) { c.timeGranularity = 2 * kSecond; }), ""},
      {"mode the fixed mode does not match", File(), VfatLike(),
       "Permissions not preserved (not kept by the file system)"},
      {"mode equal to the fixed mode", with([](EntryExtData& e) { e.mode = 0755; }), VfatLike(),
       ""},
      {"directory against the fixed directory mode", with([](EntryExtData& e) {
         // A directory's 0700 is compared with fixedDirMode (0755), not the file mode, and it
         // differs.
         e.isDir = true;
         e.mode = 0700;
       }),
       VfatLike(), "Permissions not preserved (not kept by the file system)"},
      {"set-uid where modes are fixed", with([](EntryExtData& e) { e.mode = 04755; }), VfatLike(),
       "Set-id and sticky bits not preserved (not kept by the file system)"},
      {"sticky bit where only set-id bits are lost", with([](EntryExtData& e) { e.mode = 01777; }),
       caps([](VolumeCaps& c) { c.setId = kIgnored; }),
       "Set-id and sticky bits not preserved (not kept by the file system)"},
      {"symbolic link: no mode of its own", with([](EntryExtData& e) {
         // A link's mode 0777 differs from the fixed 0755, yet the row expects no record because a
         // link's mode is not judged.
         e.isLink = true;
         e.mode = 0777;
       }),
       caps([](VolumeCaps& c) {
         c.mode = kIgnored;
         c.fixedFileMode = 0755;
       }),
       ""},
      {"owner ignored, both differ", with([](EntryExtData& e) { e.copyAcl = true; }),
       caps([](VolumeCaps& c) { c.owner = kIgnored; }),
       "Owner not preserved (not kept by the file system); Group not preserved (not kept by the "
       "file system)"},
      {"owner ignored but already the new entries' owner", with([](EntryExtData& e) {
         // With copyAcl set the owner is compared. Here it already equals the new entries' 0:0, so
         // nothing is lost.
         e.copyAcl = true;
         e.blocks.uid = e.blocks.gid = 0;
       }),
       caps([](VolumeCaps& c) { c.owner = kIgnored; }), ""},
      {"owner refused to an ordinary user: group left to the attempt",
       with([](EntryExtData& e) { e.copyAcl = true; }), caps([](VolumeCaps& c) {
         // EPERM on the owner reports only the owner. The group is not predicted, because the
         // attempt may still set it, as the plan test below also checks.
         c.owner = Refused(EPERM);
         c.newUid = c.newGid = 65534;
       }),
       "Owner not preserved (Operation not permitted)"},
      {"owner not copied without the ACL option", File(),
       caps([](VolumeCaps& c) { c.owner = kIgnored; }), ""},
      {"ACLs refused", with([](EntryExtData& e) {
         // Both ACL kinds are present, so each is reported. The next row shows that a refused ACL
         // capability alone records nothing.
         e.copyAcl = true;
         e.blocks.accessAcl = e.blocks.defaultAcl = true;
       }),
       caps([](VolumeCaps& c) { c.acl = Refused(EOPNOTSUPP); }),
       "ACL not preserved (Operation not supported); Default ACL not preserved (Operation not "
       "supported)"},
      {"ACLs refused, entry has none", with([](EntryExtData& e) { e.copyAcl = true; }),
       caps([](VolumeCaps& c) { c.acl = Refused(EOPNOTSUPP); }), ""},
      {"trusted. refused to an ordinary user", with([](EntryExtData& e) {
         // EA_NS_OTHER is also set, but only the trusted namespace appears in the record.
         e.copyAcl = true;
         e.blocks.eaNamespaces = platform::EA_NS_TRUSTED | platform::EA_NS_OTHER;
       }),
       caps([](VolumeCaps& c) { c.trustedXattr = Refused(EPERM); }),
       "trusted.* attributes not preserved (Operation not permitted)"},
      {"security. refused by permission: left to the attempt", with([](EntryExtData& e) {
         // EPERM on security.* is left to the attempt, while EOPNOTSUPP in the next row is
         // predicted as a loss.
         e.copyAcl = true;
         e.blocks.eaNamespaces = platform::EA_NS_SECURITY;
       }),
       caps([](VolumeCaps& c) { c.securityXattr = Refused(EPERM); }), ""},
      {"security. unsupported", with([](EntryExtData& e) {
         e.copyAcl = true;
         e.blocks.eaNamespaces = platform::EA_NS_SECURITY;
       }),
       caps([](VolumeCaps& c) { c.securityXattr = Refused(EOPNOTSUPP); }),
       "security.* attributes not preserved (Operation not supported)"},
      {"streams refused", with([](EntryExtData& e) { e.hasStreams = true; }),
       caps([](VolumeCaps& c) { c.userXattr = Refused(EOPNOTSUPP); }),
       "user.* attributes not preserved (Operation not supported)"},
      {"hard link refused", with([](EntryExtData& e) { e.hardLinked = true; }),
       caps([](VolumeCaps& c) { c.hardLink = Refused(EPERM); }),
       "Hard link not preserved (Operation not permitted)"},
      {"everything a vfat stick loses, in order", with([](EntryExtData& e) {
         // 04750 differs from the fixed 0755 and carries set-uid, and the extra 5 units break the
         // 2 s granularity. The expected string fixes the order: time, mode, set-id, owner, group,
         // ACL, attributes, streams, hard link.
         e.mode = 04750;
         e.lastWriteTime += 5;
         e.copyAcl = true;
         e.blocks.accessAcl = true;
         e.blocks.eaNamespaces = platform::EA_NS_TRUSTED;
         e.hasStreams = true;
         e.hardLinked = true;
       }),
       VfatLike(),
       "Time stamp precision not preserved (the file system keeps 2 s); Permissions not "
       "preserved (not kept by the file system); Set-id and sticky bits not preserved (not kept "
       "by the file system); Owner not preserved (not kept by the file system); Group not "
       "preserved (not kept by the file system); ACL not preserved (Operation not supported); "
       "trusted.* attributes not preserved (Operation not supported); user.* attributes not "
       "preserved (Operation not supported); Hard link not preserved (Operation not permitted)"},
  };
  // `<< r.what` names the failing row in the test output.
  for (const auto& r : rows) EXPECT_EQ(Decide(r.entry, r.caps), r.record) << r.what;
}

// The plan skips exactly what is predicted lost for every entry of the volume.
TEST(Fidelity, PlanSkipsWhatTheVolumeCannotKeep) {
  EntryExtData e = File();
  e.copyAcl = true;
  ExtPlan plan;
  Decide(e, AllKept(), &plan);
  // Where every capability is kept, the plan applies owner, mode and ACL and skips no namespace.
  EXPECT_TRUE(plan.security.owner && plan.security.mode && plan.security.acl);
  EXPECT_EQ(plan.skipEaNamespaces, 0u);
  EXPECT_TRUE(plan.streams && plan.hardLink);

  Decide(e, VfatLike(), &plan);
  EXPECT_FALSE(plan.security.owner || plan.security.mode || plan.security.acl);
  // The user namespace is not in the skip mask even though vfat refuses it. Only trusted and
  // security are skipped.
  EXPECT_EQ(plan.skipEaNamespaces, platform::EA_NS_TRUSTED | platform::EA_NS_SECURITY);
  EXPECT_FALSE(plan.streams || plan.hardLink);

  // An ordinary user: owner still tried (the group may be theirs), trusted. skipped,
  // security. tried (a security module may accept some names).
  VolumeCaps user = AllKept();
  // EPERM answers from an ordinary user are handled differently per capability, as the three
  // expectations below show.
  user.owner = Refused(EPERM);
  user.trustedXattr = Refused(EPERM);
  user.securityXattr = Refused(EPERM);
  Decide(e, user, &plan);
  EXPECT_TRUE(plan.security.owner);
  EXPECT_EQ(plan.skipEaNamespaces, platform::EA_NS_TRUSTED);
}

// Results of the writer: fidelity outcomes become losses, other failures are returned as the
// error of the job; a loss predicted and met again stays one line.
TEST(Fidelity, LossesFromResults) {
  platform::SecurityApplyResult r;
  // Each field is an outcome with its errno. Only kFailed (the acl) is an error of the job rather
  // than a loss.
  r.owner = {ExtOutcome::kNotPermitted, EPERM};
  r.group = {ExtOutcome::kApplied, 0};
  r.mode = {ExtOutcome::kIgnored, 0};
  r.setId = {ExtOutcome::kNotPermitted, EPERM};
  r.acl = {ExtOutcome::kFailed, EIO};
  r.defaultAcl = {ExtOutcome::kUnsupported, EOPNOTSUPP};
  std::vector<FidelityLoss> losses;
  // The owner loss is added beforehand, and AddSecurityLosses meets it again: the formatted text
  // still has one Owner line.
  AddLoss(&losses, {LossKind::kOwner, EPERM, 0, ""});  // predicted already
  // The acl's EIO is returned and leaves no loss line. kApplied (group) adds nothing, kIgnored
  // (mode) reads "not kept by the file system", and the other outcomes quote their errno.
  EXPECT_EQ(AddSecurityLosses(r, &losses), EIO);
  EXPECT_EQ(FormatLosses(losses),
            "Owner not preserved (Operation not permitted); Permissions not preserved (not kept "
            "by the file system); Set-id and sticky bits not preserved (Operation not "
            "permitted); Default ACL not preserved (Operation not supported)");

  platform::XattrApplyResult x;
  // kTooLarge and kNotPermitted become named losses. trusted.a's kFailed yields the returned EIO
  // and no line.
  x.problems = {{"user.big", {ExtOutcome::kTooLarge, ENOSPC}},
                {"trusted.a", {ExtOutcome::kFailed, EIO}},
                {"security.b", {ExtOutcome::kNotPermitted, EACCES}}};
  losses.clear();
  EXPECT_EQ(AddXattrLosses(x, &losses), EIO);
  EXPECT_EQ(FormatLosses(losses),
            "Attribute user.big not preserved (No space left on device); Attribute security.b "
            "not preserved (Permission denied)");

  losses.clear();
  // EOPNOTSUPP is a loss and returns 0, while EIO in the next call is returned and recorded
  // nowhere.
  EXPECT_EQ(AddXattrLoss("user.s", EOPNOTSUPP, &losses), 0);
  EXPECT_EQ(AddXattrLoss("user.t", EIO, &losses), EIO);
  EXPECT_EQ(FormatLosses(losses), "Attribute user.s not preserved (Operation not supported)");
}

// A result without failures adds nothing and reports no error.
TEST(Fidelity, CleanResultsAddNothing) {
  platform::SecurityApplyResult r;
  // Only these three outcomes are set, and even with the rest left at their defaults nothing is
  // added.
  r.owner = r.mode = r.acl = {ExtOutcome::kApplied, 0};
  std::vector<FidelityLoss> losses;
  EXPECT_EQ(AddSecurityLosses(r, &losses), 0);
  EXPECT_EQ(AddXattrLosses({}, &losses), 0);
  EXPECT_TRUE(losses.empty());
  EXPECT_EQ(FormatLosses(losses), "");
}

// Granularities read in their largest whole unit.
TEST(Fidelity, FormatGranularity) {
  struct {
    int64_t units;
    const char* text;
  } rows[] = {{1, "100 ns"},      {3, "300 ns"},    {10, "1 us"},         {10'000, "1 ms"},
              {100'000, "10 ms"}, {kSecond, "1 s"}, {2 * kSecond, "2 s"}, {15'000'000, "1500 ms"}};
  for (const auto& r : rows) EXPECT_EQ(FormatGranularity(r.units), r.text) << r.units;
}

// A set-id bit stays only on a copy that belongs to the owner (group) the bit speaks for; the
// sticky bit and the permission bits always stay.
TEST(Fidelity, SetIdBitsFollowTheCopysOwner) {
  struct {
    const char* what;
    uint32_t mode, copyUid, copyGid, want;
  } rows[] = {
      {"same owner and group", 06755, 1000, 100, 06755},
      {"another owner", 06755, 0, 100, 02755},
      {"another group", 06755, 1000, 0, 04755},
      {"neither", 06755, 0, 0, 0755},
      {"sticky directory of another owner", 03777, 0, 0, 01777},
      {"no set-id bits", 0640, 0, 0, 0640},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ModeForCopyOwner(r.mode, 1000, 100, r.copyUid, r.copyGid), r.want) << r.what;
  FidelityLoss l;
  l.kind = LossKind::kSetIdOwner;
  // kSetIdOwner has its own reason text, independent of any errno.
  EXPECT_EQ(FormatLoss(l), "Set-id bits not preserved (the copy has another owner or group)");
}

}  // namespace
}  // namespace tvc
