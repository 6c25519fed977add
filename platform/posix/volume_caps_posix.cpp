// Volume capability probes on Linux, in a scratch directory removed again before returning.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/ext_block.h"
#include "platform/posix/acl_posix.h"
#include "platform/posix/nearest_existing_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/random.h"
#include "platform/volume_caps.h"

namespace tvc::platform {
namespace {

// A time with an odd second and every nanosecond digit set, so that each usual granularity
// turns it into a different value (2023-11-14, within the range of every file system).
constexpr int64_t kProbeSec = 1700000001, kProbeNsec = 123456789;
// Ids for the ownership and ACL probes: nobody, or the one below when that is ours already.
constexpr uint32_t kNobody = 65534;

void Refused(Capability* c, int code) {
  c->probed = true;
  c->kept = false;
  c->code = code;
}
void Observed(Capability* c, bool kept) {
  c->probed = true;
  c->kept = kept;
  c->code = 0;
}

// The scratch directory ".tvc-probe-<random>" inside the probed directory and the entries
// made in it; everything is removed when it goes out of scope.
class Scratch {
 public:
  ~Scratch() {
    if (!dir_.valid()) return;
    for (const char* n : {"f", "h", "l"}) (void)::unlinkat(dir_.get(), n, 0);
    dir_.Reset();
    (void)::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
  }
  // Makes the directory and the file "f" in it; 0 or the errno value.
  int Make(const std::string& parentPath) {
    parent_.Reset(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_.valid()) return errno;
    for (int attempt = 0; attempt < 8 && !dir_.valid(); ++attempt) {
      name_ = NewName();
      if (::mkdirat(parent_.get(), name_.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      dir_.Reset(
          ::openat(parent_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!dir_.valid()) {
        int err = errno;
        (void)::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
        return err;
      }
    }
    if (!dir_.valid()) return EEXIST;
    file_.Reset(::openat(dir_.get(), "f", O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    return file_.valid() ? 0 : errno;
  }
  int parent() const { return parent_.get(); }
  int dir() const { return dir_.get(); }
  int file() const { return file_.get(); }

 private:
  static std::string NewName() {
    static std::atomic<unsigned> counter{0};
    unsigned char r[8] = {};
    // Without system random bytes, the process id and a counter still keep our own names apart.
    (void)SystemRandomBytes(r, sizeof r);
    char tail[40];
    std::snprintf(tail, sizeof tail, "%u-%02x%02x%02x%02x%02x%02x%02x%02x", ++counter, r[0], r[1],
                  r[2], r[3], r[4], r[5], r[6], r[7]);
    return ".tvc-probe-" + std::to_string(::getpid()) + "-" + tail;
  }
  UniqueFd parent_, dir_, file_;
  std::string name_;
};

void ProbeTime(int fd, VolumeCaps* caps) {
  timespec ts[2] = {{0, UTIME_OMIT}, {kProbeSec, kProbeNsec}};
  struct stat st;
  if (::futimens(fd, ts) != 0 || ::fstat(fd, &st) != 0) return;
  caps->timeGranularity =
      TimeGranularityFromProbe(kProbeSec, kProbeNsec, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Changes the mode of `fd` to `want` and tells what the file system kept: 0 with *got set,
// or the errno value.
int TryMode(int fd, uint32_t want, uint32_t* got) {
  struct stat st;
  if (::fchmod(fd, want) != 0 || ::fstat(fd, &st) != 0) return errno;
  *got = st.st_mode & 07777;
  return 0;
}

void ProbeMode(const Scratch& s, VolumeCaps* caps) {
  uint32_t got = 0;
  if (int err = TryMode(s.file(), 0640, &got)) {
    Refused(&caps->mode, err);
    Refused(&caps->setId, err);
    return;
  }
  Observed(&caps->mode, got == 0640);
  if (got != 0640) caps->fixedFileMode = got;
  uint32_t dirGot = 0;
  if (TryMode(s.dir(), 0750, &dirGot) == 0 && dirGot != 0750) caps->fixedDirMode = dirGot;
  if (int err = TryMode(s.file(), 07640, &got))
    Refused(&caps->setId, err);
  else
    Observed(&caps->setId, (got & 07000) == 07000);
  (void)::fchmod(s.file(), 0600);
}

void ProbeAcl(int fd, VolumeCaps* caps) {
  const std::vector<AclEntry> want = {
      {ACLTAG_USER_OBJ, ACLPERM_READ | ACLPERM_WRITE, ACL_NO_ID},
      {ACLTAG_USER, ACLPERM_READ, kNobody},
      {ACLTAG_GROUP_OBJ, 0, ACL_NO_ID},
      {ACLTAG_MASK, ACLPERM_READ, ACL_NO_ID},
      {ACLTAG_OTHER, 0, ACL_NO_ID},
  };
  if (int err = posix::WriteAccessAcl(fd, want)) {
    Refused(&caps->acl, err);
    return;
  }
  std::vector<AclEntry> got;
  Observed(&caps->acl, posix::ReadAccessAcl(fd, &got) == 0 && got == want);
}

void ProbeXattr(int fd, const char* name, Capability* cap) {
  if (::fsetxattr(fd, name, "1", 1, 0) != 0) {
    Refused(cap, errno);
    return;
  }
  char back[2] = {};
  ssize_t n = ::fgetxattr(fd, name, back, sizeof back);
  Observed(cap, n == 1 && back[0] == '1');
  (void)::fremovexattr(fd, name);
}

void ProbeOwner(int fd, VolumeCaps* caps) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  caps->newUid = st.st_uid;
  caps->newGid = st.st_gid;
  uid_t uid = st.st_uid == kNobody ? kNobody - 1 : kNobody;
  gid_t gid = st.st_gid == kNobody ? kNobody - 1 : kNobody;
  if (::fchown(fd, uid, gid) != 0) {
    Refused(&caps->owner, errno);
    return;
  }
  Observed(&caps->owner, ::fstat(fd, &st) == 0 && st.st_uid == uid && st.st_gid == gid);
}

void ProbeLinks(const Scratch& s, uint32_t probes, VolumeCaps* caps) {
  struct stat st;
  if (probes & CAPPROBE_HARDLINK) {
    if (::linkat(s.dir(), "f", s.dir(), "h", 0) != 0)
      Refused(&caps->hardLink, errno);
    else
      Observed(&caps->hardLink, ::fstat(s.file(), &st) == 0 && st.st_nlink == 2);
  }
  if (probes & CAPPROBE_SYMLINK) {
    if (::symlinkat("f", s.dir(), "l") != 0)
      Refused(&caps->symlink, errno);
    else
      Observed(&caps->symlink,
               ::fstatat(s.dir(), "l", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
  }
}

// Runs `probes` on the volume of `dir`, without the forced answers.
Status RunProbes(const std::string& dir, uint32_t probes, VolumeCaps* caps) {
  Scratch s;
  if (int err = s.Make(dir)) return Status::Error(err, "probe directory in " + dir);
  struct stat st;
  if (::fstat(s.parent(), &st) != 0) return Status::Error(errno, "fstat " + dir);
  caps->dev = st.st_dev;
  caps->probes |= probes;
  // Owner last: once the file belongs to somebody else, an ordinary user could not change it.
  if (probes & CAPPROBE_TIME) ProbeTime(s.file(), caps);
  if (probes & CAPPROBE_MODE) ProbeMode(s, caps);
  if (probes & CAPPROBE_ACL) ProbeAcl(s.file(), caps);
  if (probes & CAPPROBE_USER_XATTR) ProbeXattr(s.file(), "user.tvc_probe", &caps->userXattr);
  if (probes & CAPPROBE_TRUSTED_XATTR)
    ProbeXattr(s.file(), "trusted.tvc_probe", &caps->trustedXattr);
  if (probes & CAPPROBE_SECURITY_XATTR)
    ProbeXattr(s.file(), "security.tvc_probe", &caps->securityXattr);
  ProbeLinks(s, probes, caps);
  if (probes & CAPPROBE_OWNER) ProbeOwner(s.file(), caps);
  return Status::Ok();
}

// Copies the answers of the probes in `bits` from `from` into `into`.
void Merge(const VolumeCaps& from, uint32_t bits, VolumeCaps* into) {
  into->probes |= bits;
  if (bits & CAPPROBE_ACL) into->acl = from.acl;
  if (bits & CAPPROBE_USER_XATTR) into->userXattr = from.userXattr;
  if (bits & CAPPROBE_TRUSTED_XATTR) into->trustedXattr = from.trustedXattr;
  if (bits & CAPPROBE_SECURITY_XATTR) into->securityXattr = from.securityXattr;
  if (bits & CAPPROBE_HARDLINK) into->hardLink = from.hardLink;
  if (bits & CAPPROBE_SYMLINK) into->symlink = from.symlink;
  if (bits & CAPPROBE_TIME) into->timeGranularity = from.timeGranularity;
  if (bits & CAPPROBE_OWNER) {
    into->owner = from.owner;
    into->newUid = from.newUid;
    into->newGid = from.newGid;
  }
  if (bits & CAPPROBE_MODE) {
    into->mode = from.mode;
    into->setId = from.setId;
    into->fixedFileMode = from.fixedFileMode;
    into->fixedDirMode = from.fixedDirMode;
  }
}

void ApplyForced(VolumeCaps* caps) {
  const char* text = std::getenv("TVC_VOLUME_CAPS");
  CapsOverride forced;
  if (text != nullptr && ParseCapsOverride(text, &forced))
    ApplyCapsOverride(forced, EOPNOTSUPP, caps);
}

std::mutex g_mu;
// Guarded by g_mu. Answers without the forced ones, keyed by device and file-system type as
// the volume cache of volume_posix.cpp is.
std::map<std::pair<uint64_t, long>, VolumeCaps> g_caps;

}  // namespace

Result<VolumeCaps> ProbeVolumeCaps(const std::string& dir, uint32_t probes) {
  std::string existing;
  struct stat st;
  if (!posix::NearestExisting(dir, &existing, &st)) return Status::Error(errno, "stat " + dir);
  VolumeCaps caps;
  if (Status s = RunProbes(existing, probes & CAPPROBE_ALL, &caps); !s) return s;
  ApplyForced(&caps);
  return caps;
}

Result<VolumeCaps> QueryVolumeCaps(const std::string& dir, uint32_t probes) {
  probes &= CAPPROBE_ALL;
  std::string existing;
  struct stat st;
  struct statfs sfs;
  if (!posix::NearestExisting(dir, &existing, &st)) return Status::Error(errno, "stat " + dir);
  if (::statfs(existing.c_str(), &sfs) != 0) return Status::Error(errno, "statfs " + existing);
  auto key = std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<long>(sfs.f_type));
  uint32_t missing = probes;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_caps.find(key);
    if (it != g_caps.end()) missing &= ~it->second.probes;
  }
  if (missing != 0) {
    // Probed outside the lock (a network volume answers slowly); two threads may probe the
    // same volume at once, and both answers are the same.
    VolumeCaps fresh;
    if (Status s = RunProbes(existing, missing, &fresh); !s) return s;
    std::lock_guard<std::mutex> lock(g_mu);
    VolumeCaps& cached = g_caps[key];
    cached.dev = fresh.dev;
    Merge(fresh, missing, &cached);
  }
  VolumeCaps caps;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    caps = g_caps[key];
  }
  ApplyForced(&caps);
  return caps;
}

}  // namespace tvc::platform
