// The reader thread: passes over the sources, and the requests it sends through the ring.
#include "engine/reader.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/file_digester.h"
#include "engine/verifier.h"
#include "path/posix_path.h"
#include "support/res_str.h"

namespace tvc {

namespace {
constexpr int kOpenWorkers = 20;

// Open workers for a job. Twenty opens in flight hide the latency of a network volume; on a
// local one an open of a listed file costs microseconds, and twenty threads on a small machine
// only take turns with the reader and the writer (a tree of small files spent most of its CPU
// time switching between them). Two per processor, at least four, there.
int OpenWorkerCount(uint32_t srcFsFlags) {
  if (srcFsFlags & platform::FS_NET) return kOpenWorkers;
  int cpus = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(2 * cpus, 4, kOpenWorkers);
}
}  // namespace

Reader::Reader(Tarvo* engine, ReqRing* ring)
    : engine_(engine), ring_(ring), openQueue_(engine->abortFlag()) {}

Reader::~Reader() {
  EndJob();
}

bool Reader::Aborted() const {
  return engine_->IsAbort();
}

// ------------------------------------------------------------------------------ job

bool Reader::StartJob() {
  const Info& info = engine_->info();
  size_t attr = std::max<size_t>(info.maxAttrSize, 4u << 20);
  size_t dirs = std::max<size_t>(info.maxDirSize, 4u << 20);
  if (!fileStatBuf_.Init(attr) || !dstStatBuf_.Init(attr) || !dirStatBuf_.Init(dirs)) {
    engine_->ConfirmErr(LoadFmt(IDS_CANT_ALLOC, "misc stat"), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  fileIdCounter_ = 1;
  mkdirQueue_.clear();
  openArray_.clear();
  pathIds_.clear();
  infoDirShown_.clear();
  recordsUnsupportedReported_ = false;
  srcDirs_.clear();
  dstDirs_.clear();
  dstRefs_.clear();
  Status s =
      openQueue_.Start(OpenWorkerCount(srcFsFlags_),
                       [this](FileStat* st, const platform::Dir& dir) { OpenFile(st, dir); });
  if (!s.ok()) {
    // Without a single open worker no file would ever be opened.
    engine_->ConfirmErr("CreateThread", nullptr, CEF_STOP, s);
    return false;
  }
  return true;
}

void Reader::EndJob() {
  openQueue_.Stop();
  CloseBatch();
  readIo_.reset();
  fileStatBuf_.Free();
  dstStatBuf_.Free();
  dirStatBuf_.Free();
  dstIndex_.clear();
  dstTable_.clear();
  mkdirQueue_.clear();
  srcRecs_.clear();
  srcDigester_.reset();
  dstDigester_.reset();
  srcDirs_.clear();
  dstDirs_.clear();
  dstRefs_.clear();
}

// ------------------------------------------------------------------------------ thread

void Reader::Run() {
  Env* env = engine_->env();
  speed_ = SpeedRecord{};
  speed_.net = srcFsFlags_ & platform::FS_NET;
  speed_.ssd = srcFsFlags_ & platform::FS_SSD;
  if (engine_->readerCpu() >= 0) env->SetThreadCpu(engine_->readerCpu());
  readIo_ = env->NewAsyncIo(static_cast<unsigned>(std::max(1, engine_->info().maxOvlNum)));
  doExec_ = !engine_->listingOnly() && !engine_->preSearch();
  bool firstPass = true;
  while (!Aborted()) {
    RunPass(firstPass);
    firstPass = false;
    if ((!engine_->preSearch() && !engine_->delPhase()) || Aborted()) break;
    // The next pass starts when everything of this one was written.
    ring_->WaitConsumed(&speed_);
    engine_->EnterNextPhase();
    doExec_ = !engine_->listingOnly() && !engine_->preSearch();
  }
  SendStat(REQ_END, nullptr);
  // Full verification: the sources sent last are read back while the writer finishes.
  if (engine_->verifier()->full() && !Aborted()) engine_->verifier()->AddSourceEnd();
  // A move removes the sources whose copies are done while the writer finishes the rest.
  if (RecordsMoves()) RemoveMovedWhileWriting();
  ring_->FlushPending(&speed_);
  ring_->WaitConsumed(&speed_);
  readIo_.reset();
}

bool Reader::RunPass(bool firstPass) {
  const Info& info = engine_->info();
  bool prevSameDisk = isSameDisk_;
  uint64_t prevDev = 0;
  bool havePrev = false;
  for (size_t i = 0; i < srcList_.size() && !Aborted(); ++i) {
    // A source on another volume than the previous one starts only when everything of the
    // previous one was written.
    if (havePrev && (!srcRecs_[i].prepared || srcRecs_[i].dev != prevDev))
      ring_->WaitConsumed(&speed_);
    if (!(i == 0 && firstPass && srcRecs_[0].prepared)) {
      if (!PrepareSource(i)) {
        // A source that cannot be taken (refused, or its path cannot be resolved) is a
        // directory that could not be read: the job must not end as if all was copied.
        engine_->counters().Add(C_rErrDirs, 1);
        continue;
      }
    } else {
      ComputeVolumeParams(srcVol_, srcPathForDisk_);
    }
    prevDev = srcRecs_[i].dev;
    havePrev = true;
    // What was pending for one disk goes to the writer before requests flow one by one.
    if (i > 0 && isSameDisk_ != prevSameDisk) ring_->FlushPending(&speed_);
    prevSameDisk = isSameDisk_;
    ring_->SetProducerSameDisk(isSameDisk_);
    if (!SendNewSource(static_cast<int32_t>(i), isSameDisk_)) return false;
    if (i == 0 && info.mode != MODE_EXIST_COPY && !SendStat(REQ_MKDIR_BASE, nullptr)) return false;
    ReadSource(i);
  }
  return !Aborted();
}

void Reader::ReadSource(size_t idx) {
  const SrcRecord& rec = srcRecs_[idx];
  srcPath_ = rec.listDir;
  dstPathR_ = rec.dstDir;
  srcRootLen_ = srcPath_.size();
  partBase_ = srcRootLen_ + (rec.isDirItself ? rec.singleName.size() + 1 : 0);
  dstRootDir_ = rec.dstDir;
  std::string target = rec.dstDir;
  dstTargetFollow_ = true;
  if (!rec.singleName.empty() && rec.isDirItself) {
    target += rec.singleName;
    dstTargetFollow_ = false;
  }
  // A copy beside the source under new names is never listed as part of it (the listing of a
  // level is complete before anything of it is written): no directory is its destination.
  dstTargetPath_ = sameDirRename_ ? std::string() : StripTrailingSep(target);
  dstTargetId_ = {};
  if (!OpenSourceRoot(rec)) return;
  BeginSyncSource(idx);
  if (engine_->filter().mode() != 0)
    filterStack_.Begin(engine_->filter().Record(static_cast<int>(idx)));
  filterParent_ = engine_->filter().topContext();
  DstDirRef dstRoot{nullptr, rec.dstDir};
  // A move within one file system renames what it can into the destination directories it
  // lists; the destination directory is made first when the job makes it.
  renameMoves_ = RenamesSource() && srcRecs_[idx].dev == engine_->dst().vol.dev;
  if (renameMoves_ && doExec_) {
    ring_->FlushPending(&speed_);
    ring_->WaitConsumed(&speed_);
  }
  ReadProc(srcPath_.size(), dstPathR_.size(), dstRoot,
           engine_->info().overWrite != OW_ALWAYS || renameMoves_, rec.singleName);
  srcDirs_.pop_back();
}

// ------------------------------------------------------------------------------ requests

AllocShape Reader::Shape() const {
  const Info& info = engine_->info();
  AllocShape s;
  s.memAlign = memAlign_;
  s.sectorSize = sectorSize_;
  s.unit.autoSlowIo = info.flags & AUTOSLOW_IO;
  s.unit.maxReadSize = maxReadSize_;
  s.unit.ovlEnabled = info.maxOvlNum >= 2;
  s.unit.maxOvlNum = info.maxOvlNum;
  s.unit.maxOvlSize = info.maxOvlSize;
  s.waitLv = engine_->waitLevel();
  return s;
}

bool Reader::ReportRing(RingStatus s) {
  switch (s) {
    case RingStatus::kOk:
      return true;
    case RingStatus::kInternalError:
      engine_->ConfirmErr("Internal Error(AllocReqBuf)", nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    case RingStatus::kCorrupt:
      engine_->ConfirmErr("Internal Error(seed)", nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    case RingStatus::kAborted:
    case RingStatus::kFileFailed:
      return false;  // nothing to report: the job stops, or the writer reported the file
  }
  return false;
}

ReqHeader* Reader::AllocData(int64_t want, int64_t fileSize, const FileStat* st, bool* nearFull,
                             RingStatus* status) {
  ReqHeader* h = ring_->Alloc(static_cast<int64_t>(sizeof(ReqHeader)) + st->minSize, want, fileSize,
                              st->fileId, Shape(), &speed_, status, nearFull);
  if (!h) ReportRing(*status);
  return h;
}

bool Reader::SendData(ReqCmd cmd, ReqHeader* h, const FileStat* st) {
  if (st) std::memcpy(static_cast<void*>(h->stat()), st, static_cast<size_t>(st->minSize));
  return ReportRing(ring_->Put(cmd, h));
}

bool Reader::SendStat(ReqCmd cmd, const FileStat* st) {
  size_t len = st ? static_cast<size_t>(st->minSize) : 0;
  return ReportRing(ring_->Send(cmd, st, len, Shape(), &speed_));
}

bool Reader::SendNewSource(int32_t srcIdx, bool sameDisk) {
  int32_t words[2] = {srcIdx, sameDisk ? 1 : 0};
  return ReportRing(ring_->Send(REQ_NEW_SOURCE, words, sizeof words, Shape(), &speed_));
}

}  // namespace tvc
