// The verification pipeline of a job: what runs, the destination and source lists, and their
// batched re-reads.
#include "engine/verifier.h"

#include <algorithm>
#include <cstring>

#include "engine/req_ring.h"
#include "engine/tarvo.h"
#include "engine/verify_results.h"
#include "platform/error.h"
#include "support/res_str.h"

namespace tvc {

namespace {
// A list is read back once less room than this is left in it.
constexpr size_t kListWaitThreshold = 0x12000;
// A batch of fewer files with data is written back by its own re-reads, file by file.
constexpr size_t kVolumeWriteBackMinFiles = 16;
}  // namespace

DigestType JobDigestType(uint32_t verifyFlags) {
  switch (verifyFlags & VERIFY_DIGEST_MASK) {
    case VERIFY_MD5:
      return DigestType::MD5;
    case VERIFY_SHA1:
      return DigestType::SHA1;
    case VERIFY_SHA256:
      return DigestType::SHA256;
    case VERIFY_SHA512:
      return DigestType::SHA512;
    case VERIFY_SHA3_256:
      return DigestType::SHA3_256;
    case VERIFY_XXH3:
      return DigestType::XXH3;
    case VERIFY_SHA3_512:
      return DigestType::SHA3_512;
    default:
      return DigestType::XXHASH;
  }
}

// The blocks of a re-read go to a block queue.
class Verifier::QueueSink final : public BlockSink {
 public:
  explicit QueueSink(BlockQueue* q) : q_(q) {}
  char* AcquireBuffer(bool wait) override { return wait ? q_->AcquireBuffer() : q_->TryAcquire(); }
  void ReturnBuffer(char* buf) override { q_->ReturnBuffer(buf); }
  void Deliver(CalcBlock block) override { q_->Post(std::move(block)); }

 private:
  BlockQueue* const q_;
};

Verifier::Verifier(Tarvo* engine, ReqRing* ring)
    : engine_(engine),
      ring_(ring),
      dstQueue_(engine->abortFlag()),
      srcQueue_(engine->abortFlag()),
      results_(std::make_unique<ResultList>(engine->abortFlag())) {}

Verifier::~Verifier() {
  JoinThreads();
}

bool Verifier::Aborted() const {
  return engine_->IsAbort();
}

// ------------------------------------------------------------------------------ job

bool Verifier::StartJob() {
  const Info& info = engine_->info();
  const uint32_t v = info.verifyFlags;
  const bool executing = !engine_->listingOnly();
  full_ = executing && (v & VERIFY_FULL);
  verifying_ = executing && (v & (VERIFY | VERIFY_FULL));
  // The source digest is taken while reading for conventional verification and for the
  // digest-only log; full verification reads the sources back instead.
  hashing_ = executing && !full_ && (v & (VERIFY | DIGEST_ONLY));
  digestThread_ = hashing_ || full_;
  type_ = JobDigestType(v);
  dstObjs_.clear();
  srcObjs_.clear();
  dstObjBytes_ = srcObjBytes_ = 0;
  srcSector_ = 4096;
  srcSpeed_ = SpeedRecord{};
  flushWanted_ = false;
  infoFailuresReported_.clear();
  results_->Clear();
  dstIo_.reset();
  srcIo_.reset();
  ring_->SetDigestStage(hashing_);
  if (full_) ring_->SetIdleWork([this] { RunSourceRereads(); });
  if (v & (VERIFY | VERIFY_FULL | DIGEST_ONLY | VERIFY_CHECK_INFO)) {
    TDigest probe;
    if (!probe.Init(type_)) {
      engine_->ConfirmErr("Can't intialize hash", nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    }
  }
  // A re-read through the cache (USE_OS_READ_CACHE) does not need the copies on the device.
  writeBackVolume_ = verifying_ && !(info.flags & USE_OS_READ_CACHE);
  if (!verifying_) return true;
  listLimit_ = std::max<size_t>(info.maxDigestSize, 1u << 20);
  depth_ = static_cast<unsigned>(std::clamp(info.maxOvlNum, 1, 64));
  chunk_ = RoundUp(std::max<int64_t>(256 * kKiB, info.maxOvlSize), 64 * kKiB);
  size_t align = static_cast<size_t>(std::max<int64_t>(engine_->dst().sectorSize, 4096));
  if (!dstQueue_.Init(depth_ + 2, static_cast<size_t>(chunk_), align)) {
    engine_->ConfirmErr(LoadFmt(IDS_CANT_ALLOC, "wcdigest"), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  if (full_ && !srcQueue_.Init(depth_ + 2, static_cast<size_t>(chunk_), align)) {
    engine_->ConfirmErr(LoadFmt(IDS_CANT_ALLOC, "rcdigest"), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  return true;
}

Status Verifier::StartThreads() {
  if (digestThread_) {
    Status s = digestThread_t_.Start([this] { DigestThreadBody(); });
    if (!s.ok()) return s;
  }
  if (verifying_) return verifyThread_t_.Start([this] { VerifyThreadBody(); });
  return Status::Ok();
}

void Verifier::WakeAll() {
  dstQueue_.WakeAll();
  srcQueue_.WakeAll();
  results_->WakeAll();
}

void Verifier::JoinThreads() {
  while (!digestThread_t_.Join(1000)) {
    WakeAll();
    ring_->WakeAll();
  }
  while (!verifyThread_t_.Join(1000)) WakeAll();
}

void Verifier::EndJob() {
  JoinThreads();
  dstObjs_.clear();
  srcObjs_.clear();
  dstIo_.reset();
  srcIo_.reset();
  dstQueue_.Free();
  srcQueue_.Free();
  results_->Clear();
}

ReReadParams Verifier::DstParams() const {
  const Info& info = engine_->info();
  const DstRoot& dst = engine_->dst();
  ReReadParams p;
  p.side = "dst_digest";
  p.directIo = dst.directIo && !(info.flags & USE_OS_READ_CACHE);
  p.evict = !(info.flags & USE_OS_READ_CACHE);
  p.sector = std::max<int64_t>(dst.sectorSize, 512);
  p.chunk = chunk_;
  p.depth = depth_;
  p.maxOvlNum = info.maxOvlNum;
  return p;
}

ReReadParams Verifier::SrcParams() const {
  const Info& info = engine_->info();
  ReReadParams p = DstParams();
  p.side = "src_digest";
  p.directIo = !(info.flags & USE_OS_READ_CACHE);
  p.sector = srcSector_;
  return p;
}

// ------------------------------------------------------------------------------ writer

bool Verifier::HandOff(const FileStat& st, const std::string& dstPath, ObjState state,
                       SpeedRecord* speed) {
  auto o = std::make_shared<DigestObj>();
  o->fileId = st.fileId;
  o->fileSize = state == ObjState::kLink ? 0 : st.fileSize;
  o->lastWrite = st.ftLastWriteTime;
  o->lastAccess = st.ftLastAccessTime;
  o->state = state;
  o->path = dstPath;
  if (hashing_ && (st.digestFlags & DIGEST_SET)) {
    std::memcpy(o->expected, st.digest, sizeof o->expected);
    o->expectedValid = true;
  }
  dstObjBytes_ += DigestObjCost(*o);
  dstObjs_.push_back(std::move(o));
  if (listLimit_ - std::min(listLimit_, dstObjBytes_) <= kListWaitThreshold)
    return FlushDst(Flush::kDrain, speed, false);
  return !Aborted();
}

bool Verifier::FlushDst(Flush mode, SpeedRecord* speed, bool sameDisk) {
  flushWanted_ = false;
  if (mode == Flush::kCheck && dstObjs_.empty()) return true;
  if (full_) {
    // The sources of these files are read back first; on one disk the writer leaves it to
    // the reader meanwhile, so that the two re-reads do not compete for the head.
    ring_->RequestIdleWork();
    if (sameDisk && !ring_->WaitIdleWorkDone(speed)) return false;
  }
  bool ok = true;
  if (!dstObjs_.empty()) {
    WriteBackBeforeRereads();
    if (!dstIo_) dstIo_ = engine_->env()->NewAsyncIo(depth_);
    QueueSink sink(&dstQueue_);
    ReReader rr(engine_, dstIo_.get(), speed, DstParams(), &sink);
    ok = rr.Run(dstObjs_);
    dstObjs_.clear();
    dstObjBytes_ = 0;
  }
  if (mode == Flush::kFinal) dstQueue_.Post(CalcBlock{});  // kEnd: the verify thread ends
  if (mode != Flush::kCheck && !dstQueue_.WaitDrained()) return false;
  return ok && !Aborted();
}

// Writes the list's copies back to the device before the first of them is read back. Files
// written through the cache are still dirty there, and a read from the device first writes
// back the pages of its own file and waits for them: left to the re-reads, a batch of small
// files would reach the device one small write per file, each waited for before its read. One
// write-back of the destination volume instead lets the system write them together, merging
// neighbouring files into large requests (measured: ten times fewer writes). A small batch is
// left to its re-reads, since this writes back whatever else is dirty on the volume too.
// Only a preparation: every file is still read back from the device whatever happens here (a
// direct read writes the file's cached pages back first, a buffered re-read writes them back
// and drops them itself, and a page whose write failed reads back what the device holds), so a
// failure changes no outcome and is ignored; a file that cannot be opened now is reported by
// its re-read. Where the system has no such request, it is not asked again in this job. A
// batch spread over several volumes (a mount inside the destination) gets the write-back of
// the volume of its first file only; the rest is written back by the re-reads.
void Verifier::WriteBackBeforeRereads() {
  if (!writeBackVolume_) return;
  const DigestObj* first = nullptr;
  size_t files = 0;
  for (const DigestObjPtr& o : dstObjs_) {
    if (o->state != ObjState::kVerify || o->fileSize == 0) continue;
    if (!first) first = o.get();
    ++files;
  }
  if (files < kVolumeWriteBackMinFiles || Aborted()) return;
  Env* env = engine_->env();
  platform::OpenReadOptions opt;
  opt.sequential = false;
  opt.noFollow = true;  // the copy itself, never what a link put in its place points at
  opt.noAtime = true;
  auto f = env->OpenRead(first->path, opt);
  if (!f.ok()) return;
  Status s = env->WriteBackVolume(*f);
  if (platform::IsError(s.code(), platform::Err::kNotSupported)) writeBackVolume_ = false;
  (void)env->Close(&*f);
}

// ------------------------------------------------------------------------------ reader

void Verifier::AddSource(const FileStat& st, const std::string& srcPath, ObjState state,
                         int64_t srcSector) {
  auto o = std::make_shared<DigestObj>();
  o->fileId = st.fileId;
  o->fileSize = state == ObjState::kLink ? 0 : st.fileSize;
  o->lastWrite = st.ftLastWriteTime;
  o->state = state;
  o->path = srcPath;
  srcSector_ = std::max(srcSector_, srcSector);
  srcObjBytes_ += DigestObjCost(*o);
  srcObjs_.push_back(std::move(o));
  // A full list is read back at the reader's next wait for the writer, or at once when the
  // reader never waits.
  if (srcObjBytes_ > listLimit_)
    RunSourceRereads();
  else if (listLimit_ - srcObjBytes_ <= kListWaitThreshold)
    ring_->RequestIdleWork();
}

void Verifier::AddSourceEnd() {
  auto o = std::make_shared<DigestObj>();
  o->state = ObjState::kEnd;
  srcObjs_.push_back(std::move(o));
  ring_->RequestIdleWork();
}

void Verifier::RunSourceRereads() {
  if (srcObjs_.empty()) return;
  if (!srcIo_) srcIo_ = engine_->env()->NewAsyncIo(depth_);
  QueueSink sink(&srcQueue_);
  ReReader rr(engine_, srcIo_.get(), &srcSpeed_, SrcParams(), &sink);
  (void)rr.Run(srcObjs_);  // an abort ends the job; failures became read-error blocks
  srcObjs_.clear();
  srcObjBytes_ = 0;
}

}  // namespace tvc
