// The reader's part of verification: the sources it sent (full verification reads them back
// later), the verify command's comparison of two existing trees by digest, and the check of
// the verification records stored with files (verify_read, verify_check).
#include <cstring>
#include <memory>

#include "digest/verify_info.h"
#include "engine/file_digester.h"
#include "engine/reader.h"
#include "engine/verifier.h"
#include "filter/filter_types.h"
#include "platform/error.h"
#include "platform/xattr.h"
#include "support/res_str.h"

namespace tvc {

namespace {

// Per-file record kinds of the verify modes.
constexpr uint32_t kVerifyDiffers = FL_NOTE | FL_VERIFYERR;              // " path !!"
constexpr uint32_t kInfoMismatch = FL_LISTING | FL_NOTE | FL_VERIFYERR;  // kept in listings

}  // namespace

bool Reader::FollowsLinks() const {
  return engine_->info().flags & FOLLOW_REPARSE;
}

// ------------------------------------------------------------------------------ full verify

void Reader::NoteSent(const FileStat* st, const std::string& path, bool hardLink) {
  Verifier* ver = engine_->verifier();
  if (!ver->full() || !doExec_) return;
  ObjState state =
      hardLink || (st->isReparse() && !FollowsLinks()) ? ObjState::kLink : ObjState::kVerify;
  ver->AddSource(*st, path, state, srcSectorSize_);
}

// ------------------------------------------------------------------------------ verify

// The digest of the destination file, computed on the writer thread when the destination is
// on another disk (so that both disks are read at once), else here. Null when it cannot be had.
struct Reader::PairDigests {
  bool srcOk = false, dstOk = false;
  uint8_t src[kMaxDigestSize] = {}, dst[kMaxDigestSize] = {};
  int64_t bytes = 0;
};

void Reader::CompareDigest(const FileStat* src, const FileStat* dst) {
  const std::string srcPath = srcPath_ + src->cFileName;
  const std::string dstPath = dstPathR_ + dst->cFileName;
  const bool srcLink = src->isReparse() && !FollowsLinks();
  const bool dstLink = dst->isReparse() && !FollowsLinks();
  if (srcLink || dstLink) {
    CompareLinks(srcPath, dstPath, dst);
    return;
  }
  const DigestType type = engine_->verifier()->digestType();
  if (!srcDigester_) srcDigester_ = std::make_unique<FileDigester>(engine_);
  if (!dstDigester_) dstDigester_ = std::make_unique<FileDigester>(engine_);
  auto pair = std::make_shared<PairDigests>();
  const int64_t srcSize = src->fileSize, dstSize = dst->fileSize;
  if (!isSameDisk_) {
    FileDigester* d = dstDigester_.get();
    ring_->PostDelegated([pair, d, dstPath, dstSize, type] {
      pair->dstOk = d->Digest(dstPath, dstSize, false, type, pair->dst);
      return true;
    });
    pair->srcOk = srcDigester_->Digest(srcPath, srcSize, false, type, pair->src, &pair->bytes);
    if (!ring_->WaitDelegated(&speed_)) return;  // the job stops
  } else {
    pair->srcOk = srcDigester_->Digest(srcPath, srcSize, false, type, pair->src, &pair->bytes);
    pair->dstOk = srcDigester_->Digest(dstPath, dstSize, false, type, pair->dst);
  }
  if (Aborted()) return;
  Counters& c = engine_->counters();
  RecordDigest rd{type, pair->dst};
  if (pair->srcOk && pair->dstOk &&
      std::memcmp(pair->src, pair->dst, static_cast<size_t>(GetDigestSize(type))) == 0) {
    c.Add(C_verifyFiles, 1);
    c.Add(C_verifyTrans, 2 * pair->bytes);
    engine_->FileLog(dstPath, FL_VERIFYOK, dst->ftLastWriteTime, dst->fileSize, &rd);
    return;
  }
  c.Add(C_rErrFiles, 1);
  c.Add(C_rErrTrans, src->fileSize);
  if (pair->srcOk && pair->dstOk) {
    engine_->ConfirmErr(LoadFmt(IDS_VERIFY_DIGEST_ERR, DigestToHex(type, pair->src).c_str(),
                                DigestToHex(type, pair->dst).c_str()),
                        &dstPath, CEF_NOAPI);
  } else if (pair->srcOk) {
    engine_->ConfirmErr(std::string(LoadStr(IDS_CANT_GET_DST_DIGEST)), &dstPath, CEF_NOAPI);
  } else {
    engine_->ConfirmErr(std::string(LoadStr(IDS_CANT_GET_SRC_DIGEST)), &srcPath, CEF_NOAPI);
  }
  if (!Aborted()) engine_->FileLog(dstPath, kVerifyDiffers, -1, -1);
}

// Links copied as such are equal when they point at the same target.
void Reader::CompareLinks(const std::string& srcPath, const std::string& dstPath,
                          const FileStat* dst) {
  Env* env = engine_->env();
  auto s = env->ReadSymlink(srcPath);
  auto d = env->ReadSymlink(dstPath);
  Counters& c = engine_->counters();
  if (s.ok() && d.ok() && s.value() == d.value()) {
    c.Add(C_verifyFiles, 1);
    engine_->FileLog(dstPath, FL_VERIFYOK | FL_REPARSE, dst->ftLastWriteTime, -1);
    return;
  }
  c.Add(C_rErrFiles, 1);
  if (!s.ok())
    engine_->ConfirmErr(std::string(LoadStr(IDS_CANT_GET_SRC_DIGEST)), &srcPath, 0, s.status());
  else if (!d.ok())
    engine_->ConfirmErr(std::string(LoadStr(IDS_CANT_GET_DST_DIGEST)), &dstPath, 0, d.status());
  else
    engine_->ConfirmErr(std::string(LoadStr(IDS_VERIFY_LINKS_DIFFER)), &dstPath, CEF_NOAPI);
  if (!Aborted()) engine_->FileLog(dstPath, kVerifyDiffers, -1, -1);
}

// A source file that the verify command cannot compare by digest: missing at the
// destination, or different in size or time. Either way the trees differ.
void Reader::NoteVerifyDifference(const FileStat* src, const FileStat* dst) {
  const std::string dstPath = dstPathR_ + src->cFileName;
  Counters& c = engine_->counters();
  c.Add(C_rErrFiles, 1);
  c.Add(C_rErrTrans, src->fileSize);
  engine_->ConfirmErr(std::string(LoadStr(dst ? IDS_VERIFY_DIFFER : IDS_VERIFY_NOT_FOUND)),
                      &dstPath, CEF_NOAPI);
  if (!Aborted())
    engine_->FileLog(dstPath, kVerifyDiffers, src->ftLastWriteTime, src->fileSize, nullptr,
                     dst ? "(differs)" : "(missing)");
}

// Entries of the destination directory that the source does not have: listed, not errors
// (the copy of every source file is intact).
void Reader::NoteDestinationOnly() {
  const PathFilter& filter = engine_->filter();
  for (const FileStat* d : dstIndex_) {
    if ((d->statFlags & MATCHED) || d->isDir()) continue;
    // What the filter leaves out is outside the comparison on both sides.
    if (filter.mode() != 0 &&
        filter.FilterCheck(filterStack_, d->cFileName, false, d->ftLastWriteTime, d->fileSize,
                           filterParent_) != FILTER_ACCEPTED)
      continue;
    engine_->FileLog(dstPathR_ + d->cFileName, FL_NOTE, d->ftLastWriteTime, d->fileSize, nullptr,
                     "(only at the destination)");
  }
}

// ------------------------------------------------------------------------------ records

namespace {

// "  VerifyOK: a.txt : {record}" for a file, "/dir/:" for a directory header.
std::string DisplayLine(const char* label, const std::string& name, const std::string* record) {
  std::string shown = name;
  if (shown.size() >= 2 && shown[0] == '\\' && shown[1] != '\\') shown = "\\" + shown;
  std::string line = label + shown;
  if (record) {
    line += " : ";
    line.append(*record, 0, std::min<size_t>(record->size(), kVerifyInfoMaxRead));
  } else {
    line += ":";
  }
  return line + "\r\n";
}

}  // namespace

// One file of verify_read or verify_check: its stored record shown, or checked against the
// file's digest computed now. A check that fails, and a record that cannot be read at all,
// count as errors of the file.
void Reader::CheckVerifyInfo(const FileStat* st) {
  const std::string path = srcPath_ + st->cFileName;
  if (srcPath_ != infoDirShown_) {
    engine_->ListLine(DisplayLine("", srcPath_, nullptr));
    infoDirShown_ = srcPath_;
  }
  const std::string name = st->cFileName;
  if (st->isReparse() && !FollowsLinks()) {
    engine_->ListLine(DisplayLine("  Symlink/etc: ", name, nullptr));
    return;
  }
  std::string record;
  Status s = engine_->env()->GetXattr(path, kVerifyInfoAttr, &record);
  if (!s.ok()) {
    if (!platform::IsXattrAbsent(s)) ReportRecordUnreadable(path, s);
    engine_->ListLine(DisplayLine("  NoInfo: ", name, nullptr));
    return;
  }
  if (!(engine_->info().verifyFlags & VERIFY_CHECK_INFO)) {
    engine_->ListLine(DisplayLine("  Info: ", name, &record));
    return;
  }
  CheckRecord(st, path, record);
}

void Reader::CheckRecord(const FileStat* st, const std::string& path, const std::string& record) {
  const std::string name = st->cFileName;
  Counters& c = engine_->counters();
  VerifyInfo vi;
  if (!ParseVerifyInfo(record, &vi)) {
    c.Add(C_rErrFiles, 1);
    engine_->ListLine(DisplayLine("  InfoErr: ", name, &record));
    return;
  }
  if (vi.size != st->fileSize) {
    c.Add(C_rErrFiles, 1);
    engine_->ListLine(DisplayLine("  SizeNG: ", name, &record));
    engine_->FileLog(path, kInfoMismatch, st->ftLastWriteTime, st->fileSize);
    return;
  }
  if (!srcDigester_) srcDigester_ = std::make_unique<FileDigester>(engine_);
  uint8_t now[kMaxDigestSize] = {};
  int64_t bytes = 0;
  if (!srcDigester_->Digest(path, st->fileSize, false, vi.type, now, &bytes)) {
    if (Aborted()) return;
    c.Add(C_rErrFiles, 1);
    c.Add(C_rErrTrans, st->fileSize);
    engine_->ListLine(DisplayLine("  ReadErr: ", name, &record));
    return;
  }
  bool equal = std::memcmp(now, vi.digest, static_cast<size_t>(GetDigestSize(vi.type))) == 0;
  if (!equal && st->fileSize == 0 && IsLegacyEmptyXxh3(vi)) {
    engine_->Trace("detect old xxh3 zero value (ignored)\n");
    equal = true;
  }
  if (!equal) {
    c.Add(C_rErrFiles, 1);
    c.Add(C_rErrTrans, st->fileSize);
    engine_->ListLine(DisplayLine("  VerifyNG: ", name, &record));
    RecordDigest rd{vi.type, now};
    engine_->FileLog(path, kInfoMismatch, st->ftLastWriteTime, st->fileSize, &rd);
    return;
  }
  c.Add(C_verifyFiles, 1);
  c.Add(C_verifyTrans, bytes);
  engine_->ListLine(DisplayLine("  VerifyOK: ", name, &record));
}

// A record that exists but cannot be read, or a volume that keeps no records at all (said
// once per job: every file of it answers the same). These runs show their listing rather than
// the error text, so the reason is also a line of the listing, before the file's own line.
void Reader::ReportRecordUnreadable(const std::string& path, const Status& s) {
  engine_->counters().Add(C_rErrFiles, 1);
  std::string what = "ReadVerifyInfo";
  if (platform::IsXattrUnsupported(s)) {
    if (recordsUnsupportedReported_) return;
    recordsUnsupportedReported_ = true;
    what += LoadStr(IDS_NO_XATTR_VOLUME_READ);
  }
  engine_->ConfirmErr(what, &path, 0, s);
  engine_->ListLine(what + " : " + path + " (" + platform::ErrorText(s.code()) + ")\r\n");
}

}  // namespace tvc
