// Extent cloning, the writer's side: the destination (new, or emptied) is cloned from the
// source the reader handed over. Where the volumes turn out not to clone, the data are copied
// from that same source instead; either way the file must still be what the open worker
// opened, or it changed meanwhile and the copy is not taken.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/tarvo.h"
#include "engine/writer.h"
#include "platform/error.h"
#include "support/zero_bytes.h"

namespace tvc {

namespace {
// Pieces of a copy in place of a clone. Aligned, since the source may be open for direct I/O.
constexpr int64_t kCopyPiece = kMiB;
constexpr size_t kCopyAlign = 64 * 1024;
}  // namespace

bool Writer::CloneFileData(const FileStat* st, platform::File* file) {
  Env* env = engine_->env();
  if (!cloneSrc_) {
    engine_->ConfirmErr("Internal Error(clone)", &dstPath_, CEF_STOP | CEF_NOAPI);
    return false;
  }
  Status s = env->CloneFile(*file, *cloneSrc_);
  if (s.ok()) {
    engine_->clones().Verdict(true);
    engine_->counters().Add(C_writeTrans, st->fileSize);
  } else if (platform::IsError(s.code(), platform::Err::kNotSupported)) {
    // These volumes do not clone (this file, or any): the reader sends data from now on.
    engine_->clones().Verdict(false);
    engine_->Trace("clone refused (%s): copied instead\n", s.ToString().c_str());
    if (!CopyFromSource(*cloneSrc_, *file, st->fileSize)) return false;
  } else {
    return FailedWrite("DuplicateExtents", s);
  }
  // A file written while it was cloned may be torn: its time or size tells.
  auto now = env->Meta(*cloneSrc_);
  if (!now.ok() || now->size != st->fileSize || now->lastWriteTime != st->ftLastWriteTime) {
    engine_->ConfirmErr("ReadFile", &dstPath_, CEF_NOAPI | CEF_DATACHANGED);
    return false;
  }
  return true;
}

// Copies `size` bytes of `src` into the empty `dst`, leaving blocks of zeros unwritten (the
// file is cut to size at the end, so a hole at the end stays one too).
bool Writer::CopyFromSource(const platform::File& src, const platform::File& dst, int64_t size) {
  Env* env = engine_->env();
  // Over-allocated and aligned by hand: the source may be open for direct I/O.
  std::unique_ptr<char[]> raw(new (std::nothrow) char[kCopyPiece + kCopyAlign]);
  if (!raw) {
    return FailedWrite("WriteFile", Status::Error(platform::ErrorCode(platform::Err::kNoResources),
                                                  "copy buffer"));
  }
  char* const buf = raw.get() + (kCopyAlign - reinterpret_cast<uintptr_t>(raw.get()) % kCopyAlign);
  int64_t off = 0;
  while (off < size) {
    if (Aborted()) return false;
    auto rd = env->ReadAt(src, buf, static_cast<size_t>(kCopyPiece), off);
    if (!rd.ok()) {
      engine_->ConfirmErr("ReadFile", &dstPath_, 0, rd.status());
      return false;
    }
    size_t got = rd.value();
    if (got == 0) break;  // shorter than listed: found by the check that follows
    if (!AllZero(buf, got)) {
      Status w = env->WriteAt(dst, buf, got, off);
      if (!w.ok()) return FailedWrite("WriteFile", w);
    }
    engine_->counters().Add(C_writeTrans, static_cast<int64_t>(got));
    off += static_cast<int64_t>(got);
    engine_->SpeedWait(&speed_);
  }
  Status t = env->Truncate(dst, std::min(off, size));
  if (!t.ok()) return FailedWrite("SetEndOfFile", t);
  return true;
}

}  // namespace tvc
