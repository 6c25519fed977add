// Creating a destination file. The destination is written only through a regular file that the
// writer opened itself by name inside its directory: a link there is never followed (a link to
// a file outside the tree, a dangling link, a link to the source itself), a FIFO never waited
// for, a device never written. Such an entry is removed and the file made anew; a directory of
// that name is a conflict, reported and left as it is. An existing file that turns out to be
// the source itself (a hard link, the same tree mounted twice) is refused before anything of it
// is changed.
#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "engine/writer.h"
#include "platform/error.h"
#include "support/res_str.h"

namespace tvc {

namespace {
constexpr uint32_t kFileCreateMode = 0600;  // the source's mode is applied when complete
constexpr uint32_t kOwnerWrite = 0200;
// Rounds of "create, find something in the way, clear it": enough for a link removed, a file
// made writable and a direct-I/O refusal, without looping on a name somebody keeps re-creating.
constexpr int kCreateRounds = 5;

bool Is(const Status& s, platform::Err kind) {
  return !s.ok() && platform::IsError(s.code(), kind);
}
}  // namespace

// Opens a file for `name` in `dir` empty for writing, as described above. *direct is cleared
// when the volume refuses direct I/O for the file. False with the failure reported.
bool Writer::CreateDstFile(const platform::Dir& dir, const std::string& name, const FileStat* st,
                           bool* direct, platform::File* out) {
  if (CreateUnnamed(dir, name, st, direct, out)) return true;
  Env* env = engine_->env();
  platform::PathAt at(dir, name);
  // Where the listing saw an entry of that name, it is opened first; otherwise created.
  bool existing = st->statFlags & (MATCHED | REPLACE_REPARSE);
  bool madeWritable = false;
  Status failure;
  for (int round = 0; round < kCreateRounds && !Aborted(); ++round) {
    platform::OpenWriteOptions opt;
    opt.direct = *direct;
    opt.mode = kFileCreateMode;
    opt.truncate = false;  // only once it is known not to be the source
    opt.createNew = !existing;
    opt.mustExist = existing;
    auto f = env->OpenWrite(at, opt);
    if (f.ok()) {
      *out = std::move(f.value());
      if (!existing) return true;
      bool othersShare = false;
      if (!TakeExistingFile(st, out, &othersShare)) return false;
      if (!othersShare) return true;
      // The file has further names: this name goes and a new file takes it, so that the
      // other names keep their content, owner and mode.
      Status removed = env->RemoveFile(at);
      if (!removed.ok()) {
        failure = removed;
        break;
      }
      existing = false;
      continue;
    }
    failure = f.status();
    if (*direct && Is(failure, platform::Err::kInvalidParam)) {
      // The volume refuses direct I/O for this file: written through the cache instead. (The
      // refused create may have left the new, empty file behind: it is then opened as existing.)
      *direct = false;
    } else if (!existing && Is(failure, platform::Err::kExists)) {
      existing = true;
    } else if (existing && Is(failure, platform::Err::kNotFound)) {
      existing = false;
    } else if (Is(failure, platform::Err::kNotRegular)) {
      // A link, FIFO, socket or device holds the name: it goes, the file is made anew.
      Status removed = ForceDeleteFile(env, dir, name, FORCE_ATTR);
      if (!removed.ok()) {
        failure = removed;
        break;
      }
      existing = false;
    } else if (existing && !madeWritable && Is(failure, platform::Err::kAccessDenied)) {
      // A read-only file of the destination is overwritten: its owner may write it again.
      auto m = env->GetMeta(at, false);
      if (!m.ok() || m->isLink() || m->isDir()) break;
      if (!env->SetPathMode(at, m->mode | kOwnerWrite).ok()) break;
      madeWritable = true;
    } else {
      break;  // a directory of that name (a conflict), a full disk, a denied directory, ...
    }
  }
  engine_->ConfirmErr("CreateFile", &dstPath_, 0, failure);
  return false;
}

// The file is made without a name and named only once it is complete (FinishFile), so that a
// job killed at any moment leaves no partial file under the final name: a copy that looks
// complete (size, time, or mere existence for the exist-only rules) is complete, and the entry
// it replaces stays as it was until then. False where this cannot be done, and the file is then
// written in place: on a volume that cannot make unnamed files, and where the named path has
// something to report (a directory of that name, the source itself under the destination's
// name) or to check.
bool Writer::CreateUnnamed(const platform::Dir& dir, const std::string& name, const FileStat* st,
                           bool* direct, platform::File* out) {
  Env* env = engine_->env();
  unnamed_ = false;
  linkReplaces_ = false;
  if (st->statFlags & (MATCHED | REPLACE_REPARSE)) {
    auto m = env->GetMeta(platform::PathAt(dir, name), false);  // as listed, or gone since
    if (m.ok()) {
      if (m->isDir() && !m->isLink()) return false;
      if (st->ino != 0 && m->dev == st->dev && m->ino == st->ino) return false;
      // A file, link, FIFO, socket or device of that name is replaced by the rename.
      linkReplaces_ = true;
    } else if (!Is(m.status(), platform::Err::kNotFound)) {
      return false;
    }
  }
  platform::OpenWriteOptions opt;
  opt.unnamed = true;
  opt.direct = *direct;
  opt.mode = kFileCreateMode;
  platform::PathAt at(dir, name);
  auto f = env->OpenWrite(at, opt);
  if (!f.ok() && opt.direct && Is(f.status(), platform::Err::kInvalidParam)) {
    opt.direct = false;
    f = env->OpenWrite(at, opt);
  }
  if (!f.ok()) return false;
  *direct = opt.direct;
  *out = std::move(f.value());
  unnamed_ = true;
  return true;
}

// Gives the complete unnamed file its name. A name that appeared since the listing is replaced
// like a listed one. False with the failure reported; the file is still unnamed.
bool Writer::NameUnnamed(const platform::File& file, const platform::PathAt& at) {
  Env* env = engine_->env();
  Status s = env->LinkAs(file, at, linkReplaces_);
  if (!s.ok() && !linkReplaces_ && Is(s, platform::Err::kExists)) s = env->LinkAs(file, at, true);
  if (!s.ok()) {
    engine_->ConfirmErr("CreateFile", &dstPath_, 0, s);
    return false;
  }
  unnamed_ = false;
  return true;
}

// An existing destination file was opened: it must not be the source itself (writing onto it
// would destroy the source), then it is emptied. False with the reason reported; *f is closed.
// A file with further names is left as it is (*othersShare, *f closed): writing it in place
// would change those other names too.
bool Writer::TakeExistingFile(const FileStat* st, platform::File* f, bool* othersShare) {
  Env* env = engine_->env();
  auto m = env->Meta(*f);
  if (!m.ok()) {
    (void)env->Close(f);
    engine_->ConfirmErr("CreateFile", &dstPath_, 0, m.status());
    return false;
  }
  if (st->ino != 0 && m->dev == st->dev && m->ino == st->ino) {
    (void)env->Close(f);
    engine_->ConfirmErr("CreateFile" + std::string(LoadStr(IDS_DST_IS_SRC_FILE)), &dstPath_,
                        CEF_NOAPI);
    return false;
  }
  if (m->nlink > 1) {
    *othersShare = true;
    (void)env->Close(f);
    return true;
  }
  Status t = env->Truncate(*f, 0);
  if (!t.ok()) {
    (void)env->Close(f);
    engine_->ConfirmErr("CreateFile", &dstPath_, 0, t);
    return false;
  }
  return true;
}

}  // namespace tvc
