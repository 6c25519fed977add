// The read test: every file of the tree an earlier write test made is read back with several
// direct reads in flight into data areas of the main buffer, and the bytes are counted. Nothing
// is compared and nothing reaches the writer but the end of the job.
#include <algorithm>

#include "engine/tarvo.h"
#include "engine/test_thread.h"
#include "platform/error.h"
#include "support/res_str.h"

namespace tvc {

namespace {
constexpr int kCompletionWaitMs = 250;
}  // namespace

bool TestThread::TestRead() {
  Env* env = engine_->env();
  const int depth = std::max(1, engine_->info().maxOvlNum);
  readIo_ = env->NewAsyncIo(static_cast<unsigned>(depth));
  bool ok = AllocReadSlots();
  bool found = false;
  const std::string& base = engine_->dst().base;
  for (int32_t pass = 0; ok && pass < plan_.loop && !Aborted(); ++pass) {
    for (int64_t d = 0; !Aborted(); ++d) {
      std::string dir = base + "dname_" + std::to_string(d);
      auto m = env->GetMeta(dir, true);
      if (!m.ok() || !m->isDir()) break;
      found = true;
      TestReadDir(dir);
    }
  }
  ReleaseReadSlots();
  readIo_.reset();
  if (ok && !found && !Aborted()) {
    // Nothing to measure is a failed measurement, not a rate of zero.
    std::string first = base + "dname_0";
    engine_->counters().Add(C_rErrDirs, 1);
    engine_->ConfirmErr(std::string(LoadStr(IDS_TEST_TREE_NOT_FOUND)), &first, CEF_NOAPI);
    return false;
  }
  return ok && !Aborted();
}

// One data area per read in flight, all taken from the ring at once and given back at the end.
bool TestThread::AllocReadSlots() {
  const int n = std::max(1, engine_->info().maxOvlNum);
  for (int i = 0; i < n; ++i) {
    RingStatus status;
    // A file size beyond every split keeps the data areas at the largest read.
    ReqHeader* h = ring_->Alloc(static_cast<int64_t>(sizeof(ReqHeader)), maxIo_, INT64_MAX, 0,
                                Shape(), &speed_, &status);
    if (!h) {
      ReleaseReadSlots();
      return ReportRing(status);
    }
    readSlots_.push_back(h);
  }
  return true;
}

void TestThread::ReleaseReadSlots() {
  for (auto it = readSlots_.rbegin(); it != readSlots_.rend(); ++it) ring_->ReleaseNewest(*it);
  readSlots_.clear();
}

// Files "fname_0", "fname_1", ... up to the first missing one; a failed read ends the
// directory.
void TestThread::TestReadDir(const std::string& dir) {
  Env* env = engine_->env();
  engine_->counters().Add(C_readDirs, 1);
  for (int64_t k = 0; !Aborted(); ++k) {
    std::string path = dir + "/fname_" + std::to_string(k);
    auto m = env->GetMeta(path, true);
    if (!m.ok() || m->isDir() || m->special) break;
    if (!TestReadFile(path)) break;
  }
}

bool TestThread::TestReadFile(const std::string& path) {
  Env* env = engine_->env();
  engine_->SetCurPath(path);
  platform::OpenReadOptions opt;
  opt.direct = engine_->dst().directIo;
  opt.sequential = true;
  auto f = env->OpenRead(path, opt);
  if (!f.ok() && opt.direct && platform::IsError(f.status().code(), platform::Err::kInvalidParam)) {
    // The volume refuses direct I/O for this file: read it through the cache instead.
    opt.direct = false;
    f = env->OpenRead(path, opt);
  }
  Counters& c = engine_->counters();
  if (!f.ok()) {
    c.Add(C_rErrFiles, 1);
    engine_->ConfirmErr("OpenFile", &path, 0, f.status());
    return false;
  }
  auto m = env->Meta(f.value());
  int64_t size = m.ok() ? m->size : 0;
  bool ok = m.ok() && ReadWhole(f.value(), path, size);
  if (!m.ok()) {
    c.Add(C_rErrFiles, 1);
    engine_->ConfirmErr("GetFileSize", &path, 0, m.status());
  }
  (void)env->Close(&f.value());  // only read: a failed close loses nothing
  if (ok) c.Add(C_readFiles, 1);
  return ok;
}

// Reads the whole file with up to one read per data area in flight; completions are taken in
// the order they come, since nothing is compared.
bool TestThread::ReadWhole(const platform::File& file, const std::string& path, int64_t size) {
  struct Slot {
    int64_t off = 0, want = 0;  // want: the file's bytes the read covers
    bool busy = false;
  };
  std::vector<Slot> slots(readSlots_.size());
  Counters& c = engine_->counters();
  int64_t next = 0;
  int busy = 0;
  Status error;
  bool changed = false;
  while ((next < size || busy > 0) && !Aborted() && error.ok() && !changed) {
    for (size_t i = 0; i < slots.size() && next < size; ++i) {
      if (slots[i].busy) continue;
      ReqHeader* h = readSlots_[i];
      // Direct reads need whole sectors: the last one asks for more and gets the end of file.
      int64_t len = std::min<int64_t>(h->bufSize, RoundUp(size - next, sectorSize_));
      Status s = readIo_->SubmitRead(file, h->buf, static_cast<size_t>(len), next, i);
      if (!s.ok()) {
        // A kernel short of resources takes the next read once one in flight completed.
        if (!platform::IsError(s.code(), platform::Err::kNoResources) || busy == 0) error = s;
        break;
      }
      slots[i] = Slot{next, std::min(len, size - next), true};
      ++busy;
      next += len;
    }
    if (!error.ok() || busy == 0) break;
    platform::IoCompletion done;
    if (!readIo_->Wait(kCompletionWaitMs, &done)) continue;
    Slot& s = slots[done.tag];
    s.busy = false;
    --busy;
    if (done.result < 0) {
      error = Status::Error(static_cast<int>(-done.result), "read");
    } else {
      c.Add(C_readTrans, std::min(done.result, s.want));
      // A file that ends early changed since it was measured.
      changed = done.result < s.want;
    }
    engine_->SpeedWait(&speed_);
  }
  if (busy > 0) readIo_->CancelAll();
  if (Aborted()) return false;
  if (error.ok() && !changed) return true;
  c.Add(C_rErrFiles, 1);
  c.Add(C_rErrTrans, size);
  if (changed)
    engine_->ConfirmErr("ReadFile", &path, CEF_NOAPI | CEF_DATACHANGED);
  else
    engine_->ConfirmErr("ReadFile", &path, 0, error);
  return false;
}

}  // namespace tvc
