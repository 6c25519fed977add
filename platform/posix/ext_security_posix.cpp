// Security blocks on Linux: owner, group, mode and POSIX ACLs, captured from and applied to
// open descriptors (symbolic links by path, without following them).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ext_data.h"
#include "platform/posix/acl_posix.h"
#include "platform/posix/file_util_posix.h"

namespace tvc::platform {
namespace {

constexpr uint32_t kSetIdBits = 07000;

ExtPartResult Failed(int err) {
  return {ClassifyExtError(err), err};
}
ExtPartResult Applied() {
  return {ExtOutcome::kApplied, 0};
}

// The entry an apply works on: an open descriptor, or a symbolic link named by path.
struct Entry {
  int fd = -1;
  const std::string* linkPath = nullptr;

  int Stat(struct stat* st) const {
    if (linkPath)
      return ::fstatat(AT_FDCWD, linkPath->c_str(), st, AT_SYMLINK_NOFOLLOW) ? errno : 0;
    return ::fstat(fd, st) ? errno : 0;
  }
  int Chown(uid_t uid, gid_t gid) const {
    int r = linkPath ? ::fchownat(AT_FDCWD, linkPath->c_str(), uid, gid, AT_SYMLINK_NOFOLLOW)
                     : ::fchown(fd, uid, gid);
    return r == 0 ? 0 : errno;
  }
};

// Sets owner and group as far as allowed, then looks at what the file system kept.
void ApplyOwner(const Entry& e, const SecurityInfo& s, SecurityApplyResult* r) {
  struct stat st;
  if (int err = e.Stat(&st)) {
    r->owner = r->group = Failed(err);
    return;
  }
  bool uidDiffers = st.st_uid != s.uid, gidDiffers = st.st_gid != s.gid;
  if (!uidDiffers && !gidDiffers) return;
  int err = e.Chown(s.uid, s.gid);
  if (err != 0) {
    if (uidDiffers) r->owner = Failed(err);
    if (!gidDiffers) return;
    // Without the right to give the file away, an ordinary user may still hand it to another
    // of their own groups.
    int groupErr = uidDiffers ? e.Chown(static_cast<uid_t>(-1), s.gid) : err;
    if (groupErr != 0) {
      r->group = Failed(groupErr);
      return;
    }
  }
  if (int serr = e.Stat(&st)) {
    r->owner = r->group = Failed(serr);
    return;
  }
  // A file system without owners (vfat mounted "quiet") accepts the call and keeps its own.
  if (err == 0 && uidDiffers)
    r->owner = {st.st_uid == s.uid ? ExtOutcome::kApplied : ExtOutcome::kIgnored, 0};
  if (gidDiffers) r->group = {st.st_gid == s.gid ? ExtOutcome::kApplied : ExtOutcome::kIgnored, 0};
}

// A set-uid (set-gid) bit is set only on a copy that belongs to the source's owner (group), as
// the owner step left it: otherwise the copy would carry another owner's powers (root's, when
// root copies a user's files and the owner could not be given).
void ApplyMode(int fd, const SecurityInfo& s, SecurityApplyResult* r) {
  bool wantsSetId = (s.mode & kSetIdBits) != 0;
  uint32_t want = s.mode;
  if (want & (S_ISUID | S_ISGID)) {
    struct stat cur;
    if (::fstat(fd, &cur) != 0) {
      r->mode = r->setId = Failed(errno);
      return;
    }
    if (cur.st_uid != s.uid) want &= ~uint32_t{S_ISUID};
    if (cur.st_gid != s.gid) want &= ~uint32_t{S_ISGID};
  }
  if (::fchmod(fd, static_cast<mode_t>(want)) != 0) {
    r->mode = Failed(errno);
    if (wantsSetId) r->setId = r->mode;
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    r->mode = Failed(errno);
    return;
  }
  uint32_t got = st.st_mode & 07777;
  bool permsKept = (got & 0777) == (s.mode & 0777);
  r->mode = {permsKept ? ExtOutcome::kApplied : ExtOutcome::kIgnored, 0};
  if (!wantsSetId) return;
  if (want != s.mode)  // withheld: the owner or group it belongs to is not the copy's
    r->setId = {ExtOutcome::kNotPermitted, EPERM};
  else if ((got & kSetIdBits) == (s.mode & kSetIdBits))
    r->setId = Applied();
  else if (!permsKept)
    r->setId = {ExtOutcome::kIgnored, 0};
  else  // the kernel drops set-gid for a group the caller is not in, without an error
    r->setId = {ExtOutcome::kNotPermitted, EPERM};
}

// Sets `want`, or removes a stale ACL when `want` is empty.
ExtPartResult ApplyOneAcl(int fd, const std::vector<AclEntry>& want, bool isDefault) {
  if (!want.empty()) {
    int err = isDefault ? posix::WriteDefaultAcl(fd, want) : posix::WriteAccessAcl(fd, want);
    return err == 0 ? Applied() : Failed(err);
  }
  bool present = false;
  int err = isDefault ? posix::HasDefaultAcl(fd, &present) : posix::HasAccessAcl(fd, &present);
  if (err != 0) return Failed(err);
  if (!present) return {};
  err = isDefault ? posix::RemoveDefaultAcl(fd) : posix::RemoveAccessAcl(fd);
  return err == 0 ? Applied() : Failed(err);
}

void ApplyAcls(int fd, const SecurityInfo& s, SecurityApplyResult* r) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    r->acl = r->defaultAcl = Failed(errno);
    return;
  }
  r->acl = ApplyOneAcl(fd, s.accessAcl, false);
  if (S_ISDIR(st.st_mode))
    r->defaultAcl = ApplyOneAcl(fd, s.defaultAcl, true);
  else if (!s.defaultAcl.empty())
    r->defaultAcl = Failed(ENOTDIR);
}

Status Malformed(const char* what) {
  return Status::Error(EINVAL, std::string("malformed security block ") + what);
}

}  // namespace

Status CaptureSecurityBlock(NativeHandle handle, std::string* block) {
  block->clear();
  int fd = posix::Fd(handle);
  struct stat st;
  if (::fstat(fd, &st) != 0) return Status::Error(errno, "fstat");
  SecurityInfo s;
  s.uid = st.st_uid;
  s.gid = st.st_gid;
  s.mode = st.st_mode & 07777;
  if (int err = posix::ReadAccessAcl(fd, &s.accessAcl)) return Status::Error(err, "acl_get_fd");
  if (S_ISDIR(st.st_mode)) {
    if (int err = posix::ReadDefaultAcl(fd, &s.defaultAcl))
      return Status::Error(err, "acl_get_file(default)");
  }
  if (!EncodeSecurityBlock(s, block)) return Status::Error(EINVAL, "ACL not representable");
  return Status::Ok();
}

Status CaptureLinkSecurityBlock(const std::string& path, std::string* block) {
  block->clear();
  struct stat st;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Status::Error(errno, "lstat " + path);
  SecurityInfo s;
  s.uid = st.st_uid;
  s.gid = st.st_gid;
  (void)EncodeSecurityBlock(s, block);  // owner and group alone always encode
  return Status::Ok();
}

Status ApplySecurityBlock(NativeHandle handle, std::string_view block,
                          const SecurityApplyPlan& plan, SecurityApplyResult* result) {
  *result = SecurityApplyResult();
  SecurityInfo s;
  if (!DecodeSecurityBlock(block, &s)) return Malformed("(fd)");
  Entry e{posix::Fd(handle), nullptr};
  if (plan.owner) ApplyOwner(e, s, result);
  if (plan.mode) ApplyMode(e.fd, s, result);
  if (plan.acl) ApplyAcls(e.fd, s, result);
  return Status::Ok();
}

Status ApplyLinkSecurityBlock(const std::string& path, std::string_view block,
                              const SecurityApplyPlan& plan, SecurityApplyResult* result) {
  *result = SecurityApplyResult();
  SecurityInfo s;
  if (!DecodeSecurityBlock(block, &s)) return Malformed(path.c_str());
  if (plan.owner) ApplyOwner(Entry{-1, &path}, s, result);
  return Status::Ok();
}

}  // namespace tvc::platform
