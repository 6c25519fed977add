// Engine lifecycle: starting and ending the threads of a job, statistics, suspension and speed
// control.
#include "engine/tarvo.h"

#include <algorithm>
#include <cstring>

#include "engine/deleter.h"
#include "engine/reader.h"
#include "engine/req_ring.h"
#include "engine/test_thread.h"
#include "engine/verifier.h"
#include "engine/writer.h"
#include "platform/console.h"

namespace tvc {

namespace {
constexpr size_t kStackSize = 8 * 1024 * 1024;
}  // namespace

Tarvo::Tarvo(Env* env)
    : env_(env),
      ring_(std::make_unique<ReqRing>(env, &abortFlag_)),
      reader_(std::make_unique<Reader>(this, ring_.get())),
      writer_(std::make_unique<Writer>(this, ring_.get())),
      verifier_(std::make_unique<Verifier>(this, ring_.get())),
      deleter_(std::make_unique<Deleter>(this)),
      tester_(std::make_unique<TestThread>(this, ring_.get())) {
  share_.SetDriveMng(&drvMng_);
}

void Tarvo::SetVerifySink(VerifyOutcomeSink* sink) {
  verifier_->SetSink(sink);
}

Tarvo::~Tarvo() {
  End();
}

bool Tarvo::RegisterProc(int cpuCount, int maxRun, int force, ShareStat* stat) {
  return share_.RegisterProc(srcDriveMask_, cpuCount, maxRun, force, stat);
}

// ------------------------------------------------------------------------------ threads

bool Tarvo::Start(TransInfo* ti) {
  if (readerRunning_ || writerRunning_ || deleterRunning_ || readThread_.running() ||
      writeThread_.running() || deleteThread_.running()) {
    char msg[80];
    snprintf(msg, sizeof msg, "Internal error(Start(%d/%d/%d))", readThread_.running() ? 1 : 0,
             writeThread_.running() ? 1 : 0, readerRunning_ ? 1 : 0);
    ConfirmErr(msg, nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  preTotal_.Clear();
  total_.Clear();
  preSearch_ = estimate_;
  delPhase_ = (info_.flags & DEL_SYNC_FIRST) != 0;
  cur_ = estimate_ ? &preTotal_ : &total_;
  writeEnabled_ = !listingOnly_ && !estimate_;
  abortFlag_ = false;
  suspended_ = false;
  moveList_.Reset();
  durable_.Reset();
  {
    MutexLock lock(&listMu_);
    listBuf_.clear();
    listBufEnabled_ = fileLogEnabled_;
  }
  // A delete job needs the main buffer only for the patterns of a wipe.
  const bool isDelete = info_.mode == MODE_DELETE;
  const bool needsBuffer =
      !isDelete || ((info_.flags & (WIPE_DELETE | WIPE_DELETE_NSA)) && !listingOnly_);
  if (needsBuffer && !AllocMainBuffer()) {
    FreeMainBuffer();
    links_.Clear();
    return false;
  }
  if (isDelete) {
    startTick_ = env_->NowMs();
    execStartTick_ = startTick_.load();
    endTick_ = 0;
    if (ti) GetTransInfo(ti, false);
    if (!StartDeleteJob()) {
      End();
      return false;
    }
    return true;
  }
  ring_->Reset(mainBuf_, mainBufSize_);
  if (!(testMode() ? tester_->StartJob() : reader_->StartJob()) || !verifier_->StartJob()) {
    End();
    return false;
  }
  writer_->StartJob();
  // A clone shares the source's blocks: nothing is read that a digest could be taken of, so
  // any digest (verification, DIGEST_ONLY) means the data are really read and written.
  clones_.Reset(writeEnabled_ && !testMode() && !verifier_->verifying() && !verifier_->hashing() &&
                !(info_.flags & NO_CLONE));
  // A sync removes destination entries through the delete workers, from the writer's thread.
  if (info_.mode == MODE_SYNC &&
      !deleter_->StartJob(&filter_, !listingOnly_, nullptr, 0, dst_.sectorSize)) {
    End();
    return false;
  }
  startTick_ = env_->NowMs();
  execStartTick_ = estimate_ ? 0 : startTick_.load();
  endTick_ = 0;
  if (ti) GetTransInfo(ti, false);
  if (!StartThreads()) {
    End();
    return false;
  }
  return true;
}

bool Tarvo::StartThreads() {
  // The digest and verify threads wait for the first requests and blocks of the others.
  Status s = verifier_->StartThreads();
  if (!s.ok()) {
    ConfirmErr("CreateThread", nullptr, CEF_STOP, s);
    return false;
  }
  writerRunning_ = true;
  s = writeThread_.Start([this] { RunWriterThread(); }, kStackSize);
  if (!s.ok()) writerRunning_ = false;
  if (s.ok()) {
    readerRunning_ = true;
    s = readThread_.Start([this] { RunReaderThread(); }, kStackSize);
    if (!s.ok()) readerRunning_ = false;
  }
  if (!s.ok()) {
    ConfirmErr("CreateThread", nullptr, CEF_STOP, s);
    return false;
  }
  return true;
}

void Tarvo::RunWriterThread() {
  writer_->Run();
  writerRunning_ = false;
}

// The reader (or the test thread in its place) is the last thread of a job: it ends the others
// and tells the controller.
void Tarvo::RunReaderThread() {
  if (testMode())
    tester_->Run();
  else
    reader_->Run();
  CloseWorkThreads();
  // The writer is gone: every copy that was confirmed is final, and the rest never will be.
  if (moveMode()) ProcessMoveList(true);
  endTick_ = env_->NowMs();
  if (testMode()) tester_->Finish();  // once the writer is gone, nothing writes into the tree
  readerRunning_ = false;
  if (info_.notify) info_.notify->PostNotify(END_NOTIFY);
}

void Tarvo::CloseWorkThreads() {
  Trace("CloseWorkThreads(%x)\n", platform::CurrentThreadId());
  while (!writeThread_.Join(1000)) ring_->WakeAll();
  verifier_->JoinThreads();
  reader_->StopOpenWorkers();
  deleter_->StopWorkers();
}

bool Tarvo::End() {
  abortFlag_ = true;
  while (readThread_.running()) {
    ring_->WakeAll();
    reader_->WakeAll();
    readThread_.Join(1000);
  }
  while (deleteThread_.running()) {
    deleter_->WakeAll();
    deleteThread_.Join(1000);
  }
  // Without a reader (a failed start) the writer is joined here.
  while (writeThread_.running()) {
    ring_->WakeAll();
    verifier_->WakeAll();
    writeThread_.Join(1000);
  }
  verifier_->EndJob();
  clones_.CloseAll();
  reader_->EndJob();
  deleter_->EndJob();
  filter_.Clear();
  tester_->EndJob();
  FreeMainBuffer();
  // The run slot of this job is given back (skipped when another instance holds the table
  // lock this instant; the record is then purged as soon as this process is gone).
  ReleaseRunSlot();
  return true;
}

void Tarvo::ReleaseRunSlot() {
  if (share_.ownState() != 0) share_.ReleaseProc();
}

bool Tarvo::IsStarting() const {
  return readerRunning_ || writerRunning_ || deleterRunning_;
}

// ------------------------------------------------------------------------------ phases

void Tarvo::EnterNextPhase() {
  if (delPhase_) {
    Trace("sync(del) -> sync(cp)\n");
    delPhase_ = false;
    Counters& c = counters();
    c.Set(C_skipDirs, 0);
    c.Set(C_skipFiles, 0);
    c.Set(C_skipTrans, 0);
  } else {
    Trace("pre -> exec\n");
    preSearch_ = false;
    writeEnabled_ = !listingOnly_;
    cur_ = &total_;
    execStartTick_ = env_->NowMs();
    delPhase_ = (info_.flags & DEL_SYNC_FIRST) != 0;
  }
}

// ------------------------------------------------------------------------------ controller

bool Tarvo::Suspend() {
  if (!IsStarting()) return false;
  if (suspended_.exchange(true)) return false;
  suspendTick_ = env_->NowMs();
  return true;
}

bool Tarvo::Resume() {
  if (!suspended_.load()) return false;
  uint64_t paused = env_->NowMs() - suspendTick_.load();
  startTick_ += paused;
  if (execStartTick_.load()) execStartTick_ += paused;
  suspended_ = false;
  return true;
}

void Tarvo::SetWaitLv(uint32_t waitLv, bool lowIo) {
  waitLv_ = waitLv;
  lowIo_ = lowIo;
}

bool Tarvo::GetTransInfo(TransInfo* ti, bool fullInfo) {
  ti->preSearch = preSearch_;
  ti->delPhase = delPhase_;
  preTotal_.CopyTo(&ti->preTotal);
  total_.CopyTo(&ti->total);
  uint64_t now = endTick_.load() ? endTick_.load() : env_->NowMs();
  if (suspended_.load()) now = suspendTick_.load();
  uint64_t st = startTick_.load();
  ti->tickCount = st ? static_cast<uint32_t>(now - st) : 0;
  uint64_t ex = execStartTick_.load();
  ti->execTickCount = ex ? static_cast<uint32_t>(now - ex) : 0;
  ti->isSameDisk = !testMode() && reader_->isSameDisk();
  ti->ignoreErr = ignoreErr_;
  ti->waitLv = waitLv_;
  ti->notPreserved = ext_.notPreserved();
  if (fullInfo) {
    MutexLock lock(&curPathMu_);
    ti->curPath = curPath_;
  }
  return true;
}

bool Tarvo::testDeleteOnClose() const {
  return testMode() && tester_->deleteOnClose();
}

const char* Tarvo::testFixedBuf() const {
  return testMode() ? tester_->fixedBuf() : nullptr;
}

void Tarvo::SetCurPath(const std::string& path) {
  MutexLock lock(&curPathMu_);
  curPath_ = path;
}

// ------------------------------------------------------------------------------ speed

void Tarvo::SpeedWait(SpeedRecord* rec) {
  // A suspended engine waits here: every worker calls this inside its loops.
  while (suspended_.load() && !IsAbort()) env_->SleepMs(50);
  uint32_t lv = waitLv_.load();
  bool background = lv != 0 || lowIo_.load();
  if (background != rec->background) {
    env_->SetThreadBackgroundIo(background);
    rec->background = background;
  }
  int64_t owed = SpeedDebtStep(rec, lv, env_->NowMs());
  if (owed <= 0) return;
  while (!IsAbort()) {
    uint64_t t0 = env_->NowMs();
    env_->SleepMs(owed <= 200 ? 1 : 200);
    uint64_t t1 = env_->NowMs();
    // The hold level keeps the thread here until the level changes.
    if (waitLv_.load() != kWaitLvHold) owed -= static_cast<int64_t>(t1 - t0);
    if (owed < -500) owed = 0;
    rec->lastTick = t1;
    if (owed <= 0) break;
  }
  rec->debt = owed;
}

}  // namespace tvc
