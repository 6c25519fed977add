// FileMeta from statx: FILETIME-scale times, birth time where kept, synthesised attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>

#include "platform/file.h"
#include "platform/posix/file_util_posix.h"
#include "platform/time.h"

namespace tvc::platform {
namespace posix {
namespace {

// Cleared the first time statx answers ENOSYS (a seccomp filter or an old kernel).
std::atomic<bool> g_statxWorks{true};

uint32_t Attributes(uint32_t mode) {
  uint32_t a = 0;
  if (S_ISDIR(mode)) a |= FILEATTR_DIRECTORY;
  if (S_ISLNK(mode)) a |= FILEATTR_REPARSE_POINT;
  // A link's own mode is always 0777; it never looks read-only.
  if (!(mode & S_IWUSR)) a |= FILEATTR_READONLY;
  return a;
}

// Fields common to both sources. Directories and links report size 0, as a directory listing
// does on Windows: their st_size is not file content the engine could copy.
void Fill(uint32_t mode, uint64_t size, FileMeta* m) {
  m->mode = mode & 07777;
  m->attributes = Attributes(mode);
  if (S_ISLNK(mode)) m->reparseTag = REPARSE_TAG_SYMLINK;
  m->special = !S_ISREG(mode) && !S_ISDIR(mode) && !S_ISLNK(mode);
  m->size = (S_ISREG(mode)) ? static_cast<int64_t>(size) : 0;
}

// A regular file that has fewer 512-byte blocks allocated than its size needs.
bool Sparse(uint32_t mode, uint64_t size, uint64_t blocks) {
  return S_ISREG(mode) && size > 0 && blocks * 512 < size;
}

void FromStatx(const struct statx& sx, FileMeta* m) {
  Fill(sx.stx_mode, sx.stx_size, m);
  if ((sx.stx_mask & STATX_BLOCKS) && Sparse(sx.stx_mode, sx.stx_size, sx.stx_blocks))
    m->attributes |= FILEATTR_SPARSE_FILE;
  m->lastAccessTime = FileTimeFromUnix(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  m->lastWriteTime = FileTimeFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  // Linux cannot set a birth time, so where none is kept the last write stands in for it.
  m->creationTime = (sx.stx_mask & STATX_BTIME)
                        ? FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                        : m->lastWriteTime;
  m->uid = sx.stx_uid;
  m->gid = sx.stx_gid;
  m->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  m->ino = sx.stx_ino;
  m->nlink = sx.stx_nlink;
#ifdef STATX_ATTR_MOUNT_ROOT
  m->mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                 (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
#endif
}

void FromStat(const struct stat& st, FileMeta* m) {
  Fill(st.st_mode, static_cast<uint64_t>(st.st_size), m);
  if (Sparse(st.st_mode, static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_blocks)))
    m->attributes |= FILEATTR_SPARSE_FILE;
  m->lastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  m->lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  m->creationTime = m->lastWriteTime;
  m->uid = st.st_uid;
  m->gid = st.st_gid;
  m->dev = st.st_dev;
  m->ino = st.st_ino;
  m->nlink = st.st_nlink;
}

}  // namespace

int StatAt(int dirFd, const char* name, int flags, FileMeta* out) {
  FileMeta m;
  bool done = false;
  if (g_statxWorks.load(std::memory_order_relaxed)) {
    struct statx sx;
    if (::statx(dirFd, name, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
      FromStatx(sx, &m);
      done = true;
    } else if (errno == ENOSYS) {
      g_statxWorks.store(false, std::memory_order_relaxed);
    } else {
      return errno;
    }
  }
  if (!done) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, flags | AT_NO_AUTOMOUNT) != 0) return errno;
    FromStat(st, &m);
  }
  if (m.isLink()) {
    // A link to a directory is listed as a directory link (what a Windows directory symlink
    // is); a dangling link or one to a file stays a plain link.
    struct stat target;
    if (::fstatat(dirFd, name, &target, flags & ~AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(target.st_mode))
      m.attributes |= FILEATTR_DIRECTORY;
  }
  if (m.attributes == 0) m.attributes = FILEATTR_NORMAL;
  *out = m;
  return 0;
}

}  // namespace posix

Result<FileMeta> GetMeta(const PathAt& path, bool followLinks) {
  FileMeta m;
  int err = posix::StatAt(posix::AtFd(path), posix::AtName(path),
                          followLinks ? 0 : AT_SYMLINK_NOFOLLOW, &m);
  if (err != 0) return Status::Error(err, std::string("stat ") + path.name);
  return m;
}

}  // namespace tvc::platform
