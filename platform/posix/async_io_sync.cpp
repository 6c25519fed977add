// The synchronous AsyncIo: pread/pwrite at submit time, completions handed out in order.
#include <cerrno>
#include <deque>

#include "platform/file.h"
#include "platform/posix/async_io_posix.h"
#include "platform/posix/file_util_posix.h"

namespace tvc::platform::posix {
namespace {

class SyncAsyncIo final : public AsyncIo {
 public:
  explicit SyncAsyncIo(unsigned depth) : depth_(depth == 0 ? 1 : depth) {}

  const char* name() const override { return "sync"; }

  Status SubmitRead(const File& file, void* buf, size_t len, int64_t off, uint64_t tag) override {
    if (done_.size() >= depth_) return Status::Error(EAGAIN, "I/O queue full");
    done_.push_back({tag, PreadFull(Fd(file.native()), buf, len, off, file.direct())});
    return Status::Ok();
  }

  Status SubmitWrite(const File& file, const void* buf, size_t len, int64_t off,
                     uint64_t tag) override {
    if (done_.size() >= depth_) return Status::Error(EAGAIN, "I/O queue full");
    done_.push_back({tag, PwriteFull(Fd(file.native()), buf, len, off)});
    return Status::Ok();
  }

  // Everything submitted has already finished, so there is never anything to wait for.
  bool Wait(int /*timeoutMs*/, IoCompletion* out) override {
    if (done_.empty()) return false;
    *out = done_.front();
    done_.pop_front();
    return true;
  }

  unsigned InFlight() const override { return static_cast<unsigned>(done_.size()); }

  void CancelAll() override { done_.clear(); }

 private:
  unsigned depth_;
  std::deque<IoCompletion> done_;  // finished, not yet returned by Wait
};

}  // namespace

std::unique_ptr<AsyncIo> CreateSyncAsyncIo(unsigned depth) {
  return std::make_unique<SyncAsyncIo>(depth);
}

}  // namespace tvc::platform::posix
