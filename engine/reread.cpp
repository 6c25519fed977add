#include "engine/reread.h"

#include <algorithm>

#include "engine/ring_plan.h"
#include "engine/tarvo.h"
#include "platform/error.h"
#include "support/format.h"
#include "support/res_str.h"

namespace tvc {

namespace {
constexpr int kCompletionWaitMs = 250;
}  // namespace

// A file being read back. Closed (through the Env) when its last block was handed on.
struct ReReader::FileState {
  explicit FileState(Env* e) : env(e) {}
  ~FileState() {
    if (file.valid()) (void)env->Close(&file);
  }
  Env* const env;
  DigestObjPtr obj;
  platform::File file;
  int64_t size = 0;
  int64_t unit = 0;     // bytes of one read
  int64_t nextOff = 0;  // where the next read starts
  bool failed = false;  // reported: its later blocks are void
  bool buffered = false;
};

// One block in file order: ready at once, or filled by a read in flight.
struct ReReader::Entry {
  std::shared_ptr<FileState> file;  // set for reads
  CalcBlock block;
  bool isRead = false;
  bool done = false;
  int64_t result = 0;  // bytes read, or -errno
  int64_t want = 0;    // bytes of the file this read must return
  uint64_t tag = 0;
};

ReReader::ReReader(Tarvo* engine, platform::AsyncIo* io, SpeedRecord* speed,
                   const ReReadParams& params, BlockSink* sink)
    : engine_(engine), io_(io), speed_(speed), p_(params), sink_(sink) {}

ReReader::~ReReader() {
  Abandon();
}

bool ReReader::Aborted() const {
  return engine_->IsAbort();
}

bool ReReader::Run(const std::vector<DigestObjPtr>& objs) {
  size_t next = 0;
  for (;;) {
    if (Aborted()) {
      Abandon();
      return false;
    }
    bool stuck = false;  // a read is due but no buffer is free now
    while (inFlight_ < p_.depth) {
      if (cur_ && !cur_->failed && cur_->nextOff < cur_->size) {
        if (!IssueRead(cur_.get())) {
          if (Aborted()) {
            Abandon();
            return false;
          }
          stuck = true;
          break;
        }
        continue;
      }
      cur_.reset();
      if (next >= objs.size()) break;
      if (!StartObject(objs[next++])) {
        Abandon();
        return false;
      }
    }
    DeliverReady();
    bool moreWork = (cur_ && !cur_->failed && cur_->nextOff < cur_->size) || next < objs.size();
    if (out_.empty() && !moreWork) return true;
    // Wait for the oldest read once nothing more can be started now.
    bool block = stuck || !moreWork || inFlight_ >= p_.depth;
    if (!Reap(block)) {
      Abandon();
      return false;
    }
    DeliverReady();
  }
}

void ReReader::FailFile(FileState* f, const char* what, const Status& cause, bool onCompletion) {
  f->failed = true;
  if (!p_.report || Aborted()) return;
  // "ReadFile(dst_digest)" when a read could not be issued, "ReadFile(dst_digest2)" when it
  // failed on completion.
  std::string msg = Fmt("%s(%s%s)", what, p_.side, onCompletion ? "2" : "");
  engine_->ConfirmErr(msg.c_str(), &f->obj->path, cause.ok() ? CEF_NOAPI : 0, cause);
}

// Starts one object: the blocks that need no read are placed at once, a file with data
// becomes the current file. False only when the job aborts.
bool ReReader::StartObject(const DigestObjPtr& obj) {
  auto e = std::make_unique<Entry>();
  e->block.obj = obj;
  switch (obj->state) {
    case ObjState::kEnd:
      e->block.state = BlockState::kEnd;
      e->block.obj.reset();
      break;
    case ObjState::kWriteFailed:
      e->block.state = BlockState::kNotWritten;
      break;
    case ObjState::kLink:
      e->block.state = BlockState::kLast;  // nothing to compare: the digest of no data
      break;
    case ObjState::kVerify: {
      auto f = std::make_shared<FileState>(engine_->env());
      f->obj = obj;
      f->size = obj->fileSize;
      if (!OpenForReread(f.get())) {
        e->block.state = BlockState::kReadError;
      } else if (f->size == 0) {
        e->block.state = BlockState::kLast;  // an empty file is verified without reading
        e->block.buffered = f->buffered;
      } else {
        cur_ = std::move(f);
        return !Aborted();
      }
      break;
    }
  }
  out_.push_back(std::move(e));
  return !Aborted();
}

// Opens the file for reading from the device and checks that it still has the size that was
// copied. False (reported) when it cannot be read back.
bool ReReader::OpenForReread(FileState* f) {
  Env* env = engine_->env();
  const std::string& path = f->obj->path;
  if (f->size == 0) {
    // Nothing to read; the file must still exist and be empty.
    auto m = env->GetMeta(path, false);
    if (!m.ok()) {
      FailFile(f, "OpenFile", m.status());
      return false;
    }
    if (m->size != 0 || m->isDir() || m->isLink()) {
      FailFile(f, std::string(LoadStr(IDS_SIZE_CHANGED)).c_str(), Status::Ok());
      return false;
    }
    return true;
  }
  platform::OpenReadOptions opt;
  opt.direct = p_.directIo;
  opt.sequential = f->size >= 512 * kKiB;
  opt.noFollow = true;  // the copy itself, never what a link put in its place points at
  opt.noAtime = true;   // reading it back is not a use of the file
  auto opened = env->OpenRead(path, opt);
  if (!opened.ok() && opt.direct &&
      platform::IsError(opened.status().code(), platform::Err::kInvalidParam)) {
    opt.direct = false;  // this volume has no direct I/O: read from the device another way
    opened = env->OpenRead(path, opt);
  }
  if (!opened.ok()) {
    FailFile(f, "OpenFile", opened.status());
    return false;
  }
  f->file = std::move(opened.value());
  if (!opt.direct) f->buffered = true;
  if (!opt.direct && p_.evict) {
    // Cached pages would only prove that the copy reached memory: they are written back and
    // dropped, so that the buffered reads go to the device where the volume has one.
    Status s = env->EvictCache(f->file);
    if (!s.ok()) {
      FailFile(f, "ReadFile", s);
      return false;
    }
  }
  auto m = env->Meta(f->file);
  if (!m.ok()) {
    FailFile(f, "ReadFile", m.status());
    return false;
  }
  if (m->size != f->size) {
    FailFile(f, std::string(LoadStr(IDS_SIZE_CHANGED)).c_str(), Status::Ok());
    return false;
  }
  IoUnitParams u;
  u.maxReadSize = p_.chunk;
  u.ovlEnabled = p_.depth >= 2;
  u.maxOvlNum = p_.maxOvlNum;
  u.maxOvlSize = p_.chunk;
  f->unit = std::clamp<int64_t>(IoUnit(u, f->size), p_.sector, p_.chunk);
  return true;
}

// Issues the next read of `f`. False when no buffer is free now (or the job aborts); a read
// that cannot be issued fails the file and counts as issued.
bool ReReader::IssueRead(FileState* f) {
  char* buf = sink_->AcquireBuffer(inFlight_ == 0);
  if (!buf) return false;
  int64_t want = std::min(f->unit, f->size - f->nextOff);
  int64_t len = f->buffered ? want : RoundUp(want, p_.sector);
  auto e = std::make_unique<Entry>();
  e->file = cur_;
  e->isRead = true;
  e->want = want;
  e->tag = nextTag_++;
  e->block.obj = f->obj;
  e->block.state = f->nextOff + want >= f->size ? BlockState::kLast : BlockState::kData;
  e->block.data = buf;
  e->block.buffered = f->buffered;
  Status s = io_->SubmitRead(f->file, buf, static_cast<size_t>(len), f->nextOff, e->tag);
  f->nextOff += want;
  if (!s.ok()) {
    sink_->ReturnBuffer(buf);
    FailFile(f, "ReadFile", s);
    e->isRead = false;
    e->file.reset();
    e->block.data = nullptr;
    e->block.state = BlockState::kReadError;
  } else {
    ++inFlight_;
  }
  out_.push_back(std::move(e));
  engine_->SpeedWait(speed_);
  return true;
}

// Collects completed reads; with `block`, waits until the oldest block is complete.
bool ReReader::Reap(bool block) {
  for (;;) {
    if (inFlight_ == 0) return true;
    bool headPending = !out_.empty() && out_.front()->isRead && !out_.front()->done;
    int ms = block && headPending ? kCompletionWaitMs : 0;
    platform::IoCompletion c;
    if (!io_->Wait(ms, &c)) {
      if (ms == 0) return true;
      if (Aborted()) return false;
      continue;
    }
    for (auto& e : out_) {
      if (e->isRead && !e->done && e->tag == c.tag) {
        e->done = true;
        e->result = c.result;
        --inFlight_;
        break;
      }
    }
  }
}

// Hands on every block at the front whose data is complete.
bool ReReader::DeliverReady() {
  while (!out_.empty()) {
    Entry* e = out_.front().get();
    if (e->isRead && !e->done) break;
    FinishEntry(e);
    out_.pop_front();
  }
  return true;
}

void ReReader::FinishEntry(Entry* e) {
  if (!e->isRead) {
    sink_->Deliver(std::move(e->block));
    return;
  }
  FileState* f = e->file.get();
  if (f->failed) {
    sink_->ReturnBuffer(e->block.data);  // the file's failure was handed on already
    return;
  }
  if (e->result < 0) {
    sink_->ReturnBuffer(e->block.data);
    FailFile(f, "ReadFile", Status::Error(static_cast<int>(-e->result), "read"), true);
    e->block = CalcBlock{BlockState::kReadError, f->obj, nullptr, 0, f->buffered};
    sink_->Deliver(std::move(e->block));
    return;
  }
  if (e->result != e->want) {
    // The file got shorter or longer while it was read back.
    sink_->ReturnBuffer(e->block.data);
    FailFile(f, std::string(LoadStr(IDS_SIZE_CHANGED)).c_str(), Status::Ok());
    e->block = CalcBlock{BlockState::kReadError, f->obj, nullptr, 0, f->buffered};
    sink_->Deliver(std::move(e->block));
    return;
  }
  e->block.len = static_cast<size_t>(e->want);
  bytesRead_ += e->want;
  if (p_.countBytes) engine_->counters().Add(C_verifyTrans, e->want);
  sink_->Deliver(std::move(e->block));
}

void ReReader::Abandon() {
  // The kernel may still write into the buffers of reads in flight: they are cancelled and
  // waited for before the buffers go back.
  if (inFlight_ > 0) io_->CancelAll();
  inFlight_ = 0;
  for (auto& e : out_)
    if (e->isRead) sink_->ReturnBuffer(e->block.data);
  out_.clear();
  cur_.reset();
}

}  // namespace tvc
