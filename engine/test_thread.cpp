// The test thread: the plan, the write test (directories and files made up and sent through the
// ring like a copy's), and the removal of what an unfinished write test made.
#include "engine/test_thread.h"

#include <algorithm>
#include <cstring>

#include "engine/tarvo.h"
#include "engine/test_pattern.h"
#include "path/posix_path.h"
#include "platform/error.h"
#include "platform/memory.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc {

namespace {
// Permission bits of the made-up entries: what a file or directory made by hand usually gets.
constexpr uint32_t kTestDirMode = 0755;
constexpr uint32_t kTestFileMode = 0644;
}  // namespace

TestThread::TestThread(Tarvo* engine, ReqRing* ring) : engine_(engine), ring_(ring) {}

TestThread::~TestThread() {
  EndJob();
}

bool TestThread::Aborted() const {
  return engine_->IsAbort();
}

// ------------------------------------------------------------------------------ job

bool TestThread::Register(const std::vector<std::string>& sources) {
  active_ = false;
  if (sources.size() != 1 || !ParseTestPlan(sources[0], &plan_)) {
    engine_->ConfirmErr(std::string(LoadStr(IDS_TEST_FORMAT_ERR)), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  const Info& info = engine_->info();
  const DstRoot& dst = engine_->dst();
  memAlign_ = std::max<int64_t>(dst.sectorSize, 4096);
  sectorSize_ = dst.cluster;
  // There is no source disk: the test counts as a copy between two disks, whose largest single
  // I/O is a quarter of the buffer.
  int64_t limit = info.bufSize / 4;
  maxIo_ = RoundDown(std::max<int64_t>(std::min<int64_t>(info.maxOvlSize, limit), 256 * kKiB),
                     256 * kKiB);
  active_ = true;
  return true;
}

bool TestThread::StartJob() {
  fileIdCounter_ = 1;
  entriesSent_ = 0;
  dirsSent_ = 0;
  completed_ = false;
  if (!plan_.write || !(plan_.opt & TEST_FIXED_BUF)) return true;
  // Every data area fits: the largest unit the allocator hands out (a throttled one may reach
  // 1 MiB) rounded up to the sector, and room to align the start.
  fixedBufSize_ = static_cast<size_t>(RoundUp(std::max(maxIo_, kMiB), sectorSize_));
  fixedReserved_ = fixedBufSize_ + static_cast<size_t>(memAlign_);
  fixedRaw_ = static_cast<char*>(platform::ReserveMemory(fixedReserved_));
  if (!fixedRaw_ || !platform::CommitMemory(fixedRaw_, fixedReserved_)) {
    if (fixedRaw_) platform::ReleaseMemory(fixedRaw_, fixedReserved_);
    fixedRaw_ = nullptr;
    engine_->ConfirmErr(LoadFmt(IDS_CANT_ALLOC, "testbuf"), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  auto a = reinterpret_cast<uintptr_t>(fixedRaw_);
  fixedBuf_ = reinterpret_cast<char*>(RoundUp(static_cast<int64_t>(a), memAlign_));
  return true;
}

void TestThread::EndJob() {
  readIo_.reset();
  readSlots_.clear();
  if (fixedRaw_) platform::ReleaseMemory(fixedRaw_, fixedReserved_);
  fixedRaw_ = fixedBuf_ = nullptr;
  fixedBufSize_ = fixedReserved_ = 0;
  plan_ = TestPlan{};
  active_ = false;
}

// ------------------------------------------------------------------------------ thread

void TestThread::Run() {
  Env* env = engine_->env();
  speed_ = SpeedRecord{};
  speed_.net = engine_->dst().fsFlags & platform::FS_NET;
  speed_.ssd = engine_->dst().fsFlags & platform::FS_SSD;
  if (engine_->readerCpu() >= 0) env->SetThreadCpu(engine_->readerCpu());
  ring_->SetProducerSameDisk(false);
  bool ok = SendNewSource() && (plan_.write ? TestWrite() : TestRead());
  completed_ = ok && !Aborted();
  SendStat(REQ_END, nullptr);
  ring_->FlushPending(&speed_);
  ring_->WaitConsumed(&speed_);
}

void TestThread::Finish() {
  if (!plan_.write || !engine_->writeEnabled()) return;
  Counters& c = engine_->counters();
  bool failed = !completed_ || Aborted() || c.Get(C_wErrFiles) != 0 || c.Get(C_wErrDirs) != 0;
  const DstRoot& dst = engine_->dst();
  if (failed) RemoveTestTree();
  // A root this test made goes again when nothing is left in it.
  if ((failed || (plan_.opt & TEST_DELETE_ON_CLOSE)) && !dst.exists)
    (void)engine_->env()->RemoveDir(StripTrailingSep(dst.base));
}

// ------------------------------------------------------------------------------ write test

bool TestThread::TestWrite() {
  if (!SendStat(REQ_MKDIR_BASE, nullptr)) return false;
  for (int32_t pass = 0; pass < plan_.loop; ++pass) {
    for (int32_t d = 0; d < plan_.nDirs; ++d) {
      if (Aborted() || !WriteDirectory(d)) return false;
    }
  }
  return !Aborted();
}

bool TestThread::WriteDirectory(int32_t dirIdx) {
  const FileStat* dir = MakeStat(dirStatBuf_, "dname_" + std::to_string(dirIdx), true, 0);
  dirsSent_ = std::max<int64_t>(dirsSent_, int64_t{dirIdx} + 1);
  if (!SendStat(REQ_DIR_NEW, dir)) return false;
  for (int32_t k = 0; k < plan_.nFiles; ++k) {
    if (Aborted() || !WriteTestFile(dirIdx, k)) return false;
  }
  if (!SendStat(REQ_DIR_END, nullptr)) return false;
  // The files vanished when they were closed; the directory goes after them.
  if (plan_.opt & TEST_DELETE_ON_CLOSE) return SendStat(REQ_DELETE, dir);
  return true;
}

bool TestThread::WriteTestFile(int32_t dirIdx, int32_t fileIdx) {
  const FileStat* st =
      MakeStat(fileStatBuf_, "fname_" + std::to_string(fileIdx), false, plan_.fileSize);
  // Counted before it is sent: a file the writer has only begun is removed too.
  entriesSent_ = std::max(entriesSent_, int64_t{dirIdx} * plan_.nFiles + fileIdx + 1);
  if (!engine_->writeEnabled() || st->fileSize == 0) return SendStat(REQ_FILE, st);
  return SendFileData(st);
}

// The file's data in requests as large as the allocator grants: REQ_FILE with the first chunk,
// REQ_FILE_CONT with the others. A file the writer gave up on (it reported why) ends quietly
// and the test goes on with the next one.
bool TestThread::SendFileData(const FileStat* st) {
  const int64_t size = st->fileSize;
  const int64_t headerSize = static_cast<int64_t>(sizeof(ReqHeader)) + st->minSize;
  for (int64_t off = 0; off < size;) {
    if (Aborted()) return false;
    RingStatus status;
    ReqHeader* h =
        ring_->Alloc(headerSize, size - off, size, st->fileId, Shape(), &speed_, &status);
    if (!h) return status == RingStatus::kFileFailed || ReportRing(status);
    const int64_t n = std::min<int64_t>(h->bufSize, size - off);
    if (n <= 0 || (fixedBuf_ && h->bufSize > fixedBufSize_)) {
      ring_->ReleaseNewest(h);
      engine_->ConfirmErr("Internal Error(testbuf)", nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    }
    if (plan_.fillPattern()) FillTestPattern(h->buf, n, off, st->fileId);
    h->readSize = static_cast<uint32_t>(n);
    std::memcpy(static_cast<void*>(h->stat()), st, static_cast<size_t>(st->minSize));
    if (!ReportRing(ring_->Put(off == 0 ? REQ_FILE : REQ_FILE_CONT, h))) return false;
    off += n;
    engine_->SpeedWait(&speed_);
  }
  return true;
}

FileStat* TestThread::MakeStat(char* buf, const std::string& name, bool isDir, int64_t size) {
  size_t recordSize = static_cast<size_t>(Align8(kFileStatFixed + name.size() + 1));
  std::memset(buf, 0, recordSize);
  auto* st = reinterpret_cast<FileStat*>(buf);
  st->fileId = fileIdCounter_++;
  const int64_t now = engine_->env()->NowFileTime();
  st->ftCreationTime = st->ftLastAccessTime = st->ftLastWriteTime = now;
  st->fileSize = isDir ? 0 : size;
  st->dwFileAttributes = isDir ? platform::FILEATTR_DIRECTORY : platform::FILEATTR_NORMAL;
  st->mode = isDir ? kTestDirMode : kTestFileMode;
  std::memcpy(st->cFileName, name.data(), name.size());
  st->size = st->minSize = static_cast<int32_t>(recordSize);
  return st;
}

// Removes the files and directories this write test sent, and only those: a directory that
// holds anything else stays. One note in the error text says what became of the tree.
void TestThread::RemoveTestTree() {
  Env* env = engine_->env();
  const std::string& base = engine_->dst().base;
  bool complete = true;
  auto gone = [&](const Status& s) {
    if (!s.ok() && !platform::IsError(s.code(), platform::Err::kNotFound)) complete = false;
  };
  for (int64_t d = 0; d < dirsSent_; ++d) {
    std::string dir = base + "dname_" + std::to_string(d);
    for (int64_t k = 0; k < plan_.nFiles && d * plan_.nFiles + k < entriesSent_; ++k)
      gone(env->RemoveFile(dir + "/fname_" + std::to_string(k)));
    gone(env->RemoveDir(dir));
  }
  engine_->WriteErrLog(
      std::string(LoadStr(complete ? IDS_TEST_TREE_REMOVED : IDS_TEST_TREE_NOT_REMOVED)) + " : " +
      EscapeControlChars(base));
}

// ------------------------------------------------------------------------------ requests

AllocShape TestThread::Shape() const {
  const Info& info = engine_->info();
  AllocShape s;
  s.memAlign = memAlign_;
  s.sectorSize = sectorSize_;
  s.unit.autoSlowIo = info.flags & AUTOSLOW_IO;
  s.unit.maxReadSize = maxIo_;
  s.unit.ovlEnabled = info.maxOvlNum >= 2;
  s.unit.maxOvlNum = info.maxOvlNum;
  s.unit.maxOvlSize = info.maxOvlSize;
  s.waitLv = engine_->waitLevel();
  return s;
}

bool TestThread::ReportRing(RingStatus s) {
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
      return false;
  }
  return false;
}

bool TestThread::SendStat(ReqCmd cmd, const FileStat* st) {
  size_t len = st ? static_cast<size_t>(st->minSize) : 0;
  return ReportRing(ring_->Send(cmd, st, len, Shape(), &speed_));
}

bool TestThread::SendNewSource() {
  // One source, on another disk than the destination: requests flow to the writer one by one.
  int32_t words[2] = {0, 0};
  return ReportRing(ring_->Send(REQ_NEW_SOURCE, words, sizeof words, Shape(), &speed_));
}

}  // namespace tvc
