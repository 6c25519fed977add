// AsyncIo on Windows: overlapped ReadFileEx/WriteFileEx whose completion routines run on the
// issuing thread during an alertable wait. Unlike a completion port this ties no file handle
// to one queue, so the same handle may be used by several threads' AsyncIo objects.
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "platform/async_io.h"
#include "platform/file.h"
#include "platform/time.h"
#include "platform/win32/file_util_win32.h"

namespace tvc::platform {
namespace {

class OverlappedAsyncIo;

struct Op {
  OVERLAPPED ov{};  // first, so that the completion routine finds the Op from it
  OverlappedAsyncIo* owner = nullptr;
  uint64_t tag = 0;
  HANDLE h = nullptr;
  bool write = false;
  bool busy = false;     // submitted and its completion not yet returned
  bool pending = false;  // the system still owns the transfer
  char* buf = nullptr;
  size_t len = 0, done = 0;
  DWORD chunk = 0;  // the length of the transfer the system owns
  int64_t off = 0;
  int64_t result = 0;  // once finished: bytes moved or -(error)
};

class OverlappedAsyncIo final : public AsyncIo {
 public:
  explicit OverlappedAsyncIo(unsigned depth) {
    for (unsigned i = 0; i < std::max(depth, 1u); ++i) ops_.push_back(std::make_unique<Op>());
  }
  ~OverlappedAsyncIo() override { CancelAll(); }

  const char* name() const override { return "overlapped"; }

  Status SubmitRead(const File& file, void* buf, size_t len, int64_t off, uint64_t tag) override {
    return Submit(file, static_cast<char*>(buf), len, off, tag, false);
  }
  Status SubmitWrite(const File& file, const void* buf, size_t len, int64_t off,
                     uint64_t tag) override {
    return Submit(file, static_cast<char*>(const_cast<void*>(buf)), len, off, tag, true);
  }

  bool Wait(int timeoutMs, IoCompletion* out) override;
  unsigned InFlight() const override { return inFlight_; }
  void CancelAll() override;

  // Called by the completion routine on this object's thread.
  void OnComplete(Op* op, DWORD err, DWORD bytes);

 private:
  Status Submit(const File& file, char* buf, size_t len, int64_t off, uint64_t tag, bool write);
  DWORD Issue(Op* op);
  void Finish(Op* op, int64_t result) {
    op->result = result;
    op->pending = false;
    done_.push_back(op);
  }

  std::vector<std::unique_ptr<Op>> ops_;
  std::deque<Op*> done_;  // finished, not yet returned by Wait
  unsigned inFlight_ = 0;
};

void CALLBACK Completed(DWORD err, DWORD bytes, OVERLAPPED* ov) {
  Op* op = reinterpret_cast<Op*>(ov);
  op->owner->OnComplete(op, err, bytes);
}

// Hands the next piece of `op` to the system; 0 or the error (then nothing is pending).
DWORD OverlappedAsyncIo::Issue(Op* op) {
  op->ov = win32::OverlappedAt(op->off + static_cast<int64_t>(op->done));
  op->chunk = static_cast<DWORD>(std::min(op->len - op->done, win32::kMaxIoChunk));
  BOOL ok = op->write ? ::WriteFileEx(op->h, op->buf + op->done, op->chunk, &op->ov, Completed)
                      : ::ReadFileEx(op->h, op->buf + op->done, op->chunk, &op->ov, Completed);
  if (!ok) return ::GetLastError();
  op->pending = true;
  return 0;
}

Status OverlappedAsyncIo::Submit(const File& file, char* buf, size_t len, int64_t off, uint64_t tag,
                                 bool write) {
  Op* op = nullptr;
  for (auto& o : ops_)
    if (!o->busy) {
      op = o.get();
      break;
    }
  if (op == nullptr) return Status::Error(ERROR_NO_SYSTEM_RESOURCES, "I/O queue full");
  *op = Op{};
  op->owner = this;
  op->tag = tag;
  op->h = win32::H(file.native());
  op->write = write;
  op->buf = buf;
  op->len = len;
  op->off = off;
  if (len == 0) {
    op->busy = true;
    ++inFlight_;
    Finish(op, 0);
    return Status::Ok();
  }
  if (DWORD err = Issue(op); err != 0)
    return Status::Error(static_cast<int>(err), write ? "WriteFileEx" : "ReadFileEx");
  op->busy = true;
  ++inFlight_;
  return Status::Ok();
}

void OverlappedAsyncIo::OnComplete(Op* op, DWORD err, DWORD bytes) {
  op->pending = false;
  if (err == ERROR_HANDLE_EOF && !op->write) err = 0, bytes = 0;
  if (err != 0) return Finish(op, -static_cast<int64_t>(err));
  op->done += bytes;
  // A read comes back short only at the end of the file (and a non-buffered handle could not
  // go on at the unaligned offset anyway); a write that moved nothing would loop for ever.
  bool readEnd = !op->write && bytes < op->chunk;
  if (op->done >= op->len || readEnd) return Finish(op, static_cast<int64_t>(op->done));
  if (bytes == 0) return Finish(op, -static_cast<int64_t>(ERROR_WRITE_FAULT));
  if (DWORD e = Issue(op); e != 0) Finish(op, -static_cast<int64_t>(e));
}

bool OverlappedAsyncIo::Wait(int timeoutMs, IoCompletion* out) {
  uint64_t start = TickCount64();
  for (bool waited = false;; waited = true) {
    if (!done_.empty()) {
      Op* op = done_.front();
      done_.pop_front();
      *out = IoCompletion{op->tag, op->result};
      op->busy = false;
      --inFlight_;
      return true;
    }
    if (inFlight_ == 0) return false;
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      uint64_t spent = TickCount64() - start;
      if (spent > static_cast<uint64_t>(timeoutMs) ||
          (waited && spent == static_cast<uint64_t>(timeoutMs)))
        return false;
      wait = static_cast<DWORD>(static_cast<uint64_t>(timeoutMs) - spent);
    }
    // Completion routines of this thread run inside an alertable wait.
    (void)::SleepEx(wait, TRUE);
  }
}

void OverlappedAsyncIo::CancelAll() {
  for (auto& o : ops_)
    if (o->pending) (void)::CancelIoEx(o->h, &o->ov);
  // The system may still write into the callers' buffers until each transfer has completed,
  // so every one is waited for; cancelled or not, its result is discarded.
  for (;;) {
    bool pending = false;
    for (auto& o : ops_) pending = pending || o->pending;
    if (!pending) break;
    ::SleepEx(INFINITE, TRUE);
  }
  done_.clear();
  for (auto& o : ops_) o->busy = false;
  inFlight_ = 0;
}

}  // namespace

bool AsyncIo::UringAvailable() {
  return false;
}

std::unique_ptr<AsyncIo> AsyncIo::Create(unsigned depth) {
  return std::make_unique<OverlappedAsyncIo>(depth);
}

}  // namespace tvc::platform
