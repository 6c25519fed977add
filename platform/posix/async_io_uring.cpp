// The io_uring AsyncIo: one ring per object, short transfers continued inside.
#include <liburing.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/file.h"
#include "platform/posix/async_io_posix.h"
#include "platform/posix/file_util_posix.h"

namespace tvc::platform::posix {
namespace {

// A request's user_data is (sequence << kSlotBits) | slot: unique for the life of the ring, so
// a completion or a cancellation that refers to an earlier occupant of a slot is recognised.
constexpr unsigned kSlotBits = 20;
constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;
// Completions of our own bookkeeping entries (cancellations, neutralised entries).
constexpr uint64_t kIgnore = ~uint64_t{0};
constexpr unsigned kMaxDepth = 4096;

bool DisabledBySysctl() {
  FILE* f = std::fopen("/proc/sys/kernel/io_uring_disabled", "re");
  if (f == nullptr) return false;  // older kernels have no such switch
  int v = 0;
  bool disabled = std::fscanf(f, "%d", &v) == 1 && v == 2;
  std::fclose(f);
  // 1 allows only a privileged group; the ring set-up below then tells the truth.
  return disabled;
}

bool Probe() {
  if (DisabledBySysctl()) return false;
  io_uring ring;
  io_uring_params p{};
  if (io_uring_queue_init_params(2, &ring, &p) != 0) return false;
  // Without EXT_ARG a wait with a timeout needs a timeout request in the ring.
  bool ok = (p.features & IORING_FEAT_EXT_ARG) && (p.features & IORING_FEAT_NODROP);
  if (ok) {
    io_uring_probe* probe = io_uring_get_probe_ring(&ring);
    ok = probe != nullptr && io_uring_opcode_supported(probe, IORING_OP_READ) &&
         io_uring_opcode_supported(probe, IORING_OP_WRITE) &&
         io_uring_opcode_supported(probe, IORING_OP_ASYNC_CANCEL) &&
         io_uring_opcode_supported(probe, IORING_OP_NOP);
    if (probe != nullptr) io_uring_free_probe(probe);
  }
  io_uring_queue_exit(&ring);
  return ok;
}

class UringAsyncIo final : public AsyncIo {
 public:
  UringAsyncIo() = default;
  ~UringAsyncIo() override {
    if (!ready_) return;
    CancelAll();
    io_uring_queue_exit(&ring_);
  }
  UringAsyncIo(const UringAsyncIo&) = delete;
  UringAsyncIo& operator=(const UringAsyncIo&) = delete;

  // Returns 0 or -errno.
  int Init(unsigned depth) {
    io_uring_params p{};
    p.flags = IORING_SETUP_CLAMP;
    int r = io_uring_queue_init_params(depth, &ring_, &p);
    if (r < 0) return r;
    ready_ = true;
    ops_.resize(depth);
    free_.reserve(depth);
    for (unsigned i = depth; i-- > 0;) free_.push_back(i);
    return 0;
  }

  const char* name() const override { return "io_uring"; }

  Status SubmitRead(const File& file, void* buf, size_t len, int64_t off, uint64_t tag) override {
    return Start(file, static_cast<char*>(buf), len, off, tag, false);
  }

  Status SubmitWrite(const File& file, const void* buf, size_t len, int64_t off,
                     uint64_t tag) override {
    return Start(file, static_cast<char*>(const_cast<void*>(buf)), len, off, tag, true);
  }

  bool Wait(int timeoutMs, IoCompletion* out) override;
  unsigned InFlight() const override { return static_cast<unsigned>(ops_.size() - free_.size()); }
  void CancelAll() override;

 private:
  struct Op {
    uint64_t userData = 0;  // 0 while the slot is free
    uint64_t tag = 0;
    int fd = -1;
    bool write = false;
    bool direct = false;
    char* buf = nullptr;
    size_t len = 0;   // the whole request
    size_t done = 0;  // bytes transferred so far
    int64_t off = 0;  // where the request starts
  };

  Status Start(const File& file, char* buf, size_t len, int64_t off, uint64_t tag, bool write);
  int Push(unsigned slot);
  // Handles one completion entry; true when it finished a request and *out was filled.
  bool Complete(uint64_t userData, int res, IoCompletion* out);
  void Release(unsigned slot) {
    ops_[slot].userData = 0;
    free_.push_back(slot);
  }
  io_uring_sqe* GetSqe();

  io_uring ring_{};
  bool ready_ = false;  // ring_ set up
  std::vector<Op> ops_;
  std::vector<unsigned> free_;
  uint64_t seq_ = 0;
};

io_uring_sqe* UringAsyncIo::GetSqe() {
  io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
  if (sqe == nullptr) {
    // Only our own bookkeeping entries can fill the queue; hand them to the kernel.
    (void)io_uring_submit(&ring_);
    sqe = io_uring_get_sqe(&ring_);
  }
  return sqe;
}

// Queues the next piece of the request in `slot` and submits it. Returns 0 or -errno; on
// failure nothing of the request is left with the kernel.
int UringAsyncIo::Push(unsigned slot) {
  Op& op = ops_[slot];
  io_uring_sqe* sqe = GetSqe();
  if (sqe == nullptr) return -EAGAIN;
  size_t n = std::min(op.len - op.done, kMaxIoChunk);
  uint64_t at = static_cast<uint64_t>(op.off) + op.done;
  if (op.write)
    io_uring_prep_write(sqe, op.fd, op.buf + op.done, static_cast<unsigned>(n), at);
  else
    io_uring_prep_read(sqe, op.fd, op.buf + op.done, static_cast<unsigned>(n), at);
  io_uring_sqe_set_data64(sqe, op.userData);
  int r;
  do {
    r = io_uring_submit(&ring_);
  } while (r == -EINTR);
  // Ours is the newest entry, so an empty submission queue means the kernel took it.
  if (io_uring_sq_ready(&ring_) == 0) return 0;
  // The kernel stopped before it (EAGAIN, ENOMEM, EBUSY). The entry would go out with the
  // next submit; it has not been read yet, so it can be turned into a no-op whose completion
  // is ignored.
  io_uring_prep_nop(sqe);
  io_uring_sqe_set_data64(sqe, kIgnore);
  return r < 0 ? r : -EAGAIN;
}

Status UringAsyncIo::Start(const File& file, char* buf, size_t len, int64_t off, uint64_t tag,
                           bool write) {
  if (free_.empty()) return Status::Error(EAGAIN, "I/O queue full");
  unsigned slot = free_.back();
  free_.pop_back();
  Op& op = ops_[slot];
  op = Op{
      (++seq_ << kSlotBits) | slot, tag, Fd(file.native()), write, file.direct(), buf, len, 0, off};
  int r = Push(slot);
  if (r < 0) {
    Release(slot);
    return Status::Error(-r, write ? "io_uring write" : "io_uring read");
  }
  return Status::Ok();
}

bool UringAsyncIo::Complete(uint64_t userData, int res, IoCompletion* out) {
  unsigned slot = static_cast<unsigned>(userData & kSlotMask);
  if (userData == kIgnore || slot >= ops_.size() || ops_[slot].userData != userData) return false;
  Op& op = ops_[slot];
  int64_t result;
  if (res < 0) {
    // With O_DIRECT the continuation of a read that stopped at an unaligned end of file is
    // refused as unaligned: the end of the file had been reached.
    bool directEof = !op.write && op.direct && res == -EINVAL && op.done > 0;
    result = directEof ? static_cast<int64_t>(op.done) : res;
  } else {
    op.done += static_cast<size_t>(res);
    if (op.done >= op.len) {
      result = static_cast<int64_t>(op.done);
    } else if (res == 0) {
      // A read of nothing is end of file; a write of nothing would loop for ever.
      result = op.write ? -EIO : static_cast<int64_t>(op.done);
    } else {
      int r = Push(slot);  // the rest of a short transfer, same tag, one completion
      if (r == 0) return false;
      result = r;
    }
  }
  *out = IoCompletion{op.tag, result};
  Release(slot);
  return true;
}

bool UringAsyncIo::Wait(int timeoutMs, IoCompletion* out) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  while (InFlight() > 0) {
    io_uring_cqe* cqe = nullptr;
    int r;
    if (timeoutMs < 0) {
      r = io_uring_wait_cqe(&ring_, &cqe);
    } else {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
      if (timeoutMs == 0 || left.count() <= 0) {
        r = io_uring_peek_cqe(&ring_, &cqe);
      } else {
        __kernel_timespec ts{};
        ts.tv_sec = left.count() / 1'000'000'000;
        ts.tv_nsec = left.count() % 1'000'000'000;
        r = io_uring_wait_cqe_timeout(&ring_, &cqe, &ts);
      }
    }
    if (r == -EINTR) continue;
    if (r < 0 || cqe == nullptr) return false;  // -ETIME, -EAGAIN: nothing finished in time
    uint64_t userData = io_uring_cqe_get_data64(cqe);
    int res = cqe->res;
    io_uring_cqe_seen(&ring_, cqe);
    if (Complete(userData, res, out)) return true;
  }
  return false;
}

void UringAsyncIo::CancelAll() {
  if (InFlight() == 0) return;
  for (unsigned slot = 0; slot < ops_.size(); ++slot) {
    if (ops_[slot].userData == 0) continue;
    io_uring_sqe* sqe = GetSqe();
    if (sqe == nullptr) break;  // the requests not cancelled simply run to their end
    io_uring_prep_cancel64(sqe, ops_[slot].userData, 0);
    io_uring_sqe_set_data64(sqe, kIgnore);
  }
  (void)io_uring_submit(&ring_);
  // The kernel may still write into the callers' buffers until each request has completed,
  // so every one is waited for; cancelled or not, its result is discarded.
  while (InFlight() > 0) {
    io_uring_cqe* cqe = nullptr;
    int r = io_uring_wait_cqe(&ring_, &cqe);
    if (r == -EINTR || r == -EAGAIN) continue;
    if (r < 0) return;  // not seen in practice; nothing better to do than stop waiting
    uint64_t userData = io_uring_cqe_get_data64(cqe);
    io_uring_cqe_seen(&ring_, cqe);
    unsigned slot = static_cast<unsigned>(userData & kSlotMask);
    if (userData != kIgnore && slot < ops_.size() && ops_[slot].userData == userData) Release(slot);
  }
}

}  // namespace

bool UringSupported() {
  static const bool supported = Probe();
  return supported;
}

std::unique_ptr<AsyncIo> CreateUringAsyncIo(unsigned depth) {
  depth = std::clamp(depth, 1u, kMaxDepth);
  auto io = std::make_unique<UringAsyncIo>();
  if (io->Init(depth) < 0) return nullptr;
  return io;
}

}  // namespace tvc::platform::posix
