// Several reads or writes in flight on one thread: io_uring where the kernel allows it, else a
// synchronous fallback with the same interface.
//
// One AsyncIo belongs to one thread (the reader, the writer or a digest thread); it is not
// shared. A request is identified by the caller's tag. A completion always reports the whole
// transfer: short transfers are resubmitted internally for the remainder, so `result` is
// either the full length, fewer bytes only for a read that reached end of file, or -errno.
// The environment variable TVC_IO=sync forces the fallback (tests run both back-ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/status.h"

namespace tvc::platform {

class File;

struct IoCompletion {
  uint64_t tag = 0;
  int64_t result = 0;  // bytes transferred, or -errno
};

class AsyncIo {
 public:
  virtual ~AsyncIo() = default;

  // Creates the back-end for at most `depth` requests in flight. Never fails: when io_uring
  // cannot be set up the fallback is returned.
  static std::unique_ptr<AsyncIo> Create(unsigned depth);
  // True when the io_uring back-end would be used by Create (probed once per process).
  static bool UringAvailable();

  virtual const char* name() const = 0;  // "io_uring" or "sync"

  // Starts a read of len bytes at off into buf. buf must stay valid until the completion was
  // returned. Fails at once (nothing queued) when the queue is full or the kernel refuses the
  // submission; ENOMEM/EAGAIN then mean "resources exhausted, try smaller or later".
  virtual Status SubmitRead(const File& file, void* buf, size_t len, int64_t off, uint64_t tag) = 0;
  virtual Status SubmitWrite(const File& file, const void* buf, size_t len, int64_t off,
                             uint64_t tag) = 0;
  // Waits up to timeoutMs (0: only test; negative: no limit) for the next completion. True when
  // one was stored in *out; false at once when nothing is in flight. Completions come in the
  // order they finish, not necessarily the order of submission.
  virtual bool Wait(int timeoutMs, IoCompletion* out) = 0;
  // Requests in flight (submitted, completion not yet returned).
  virtual unsigned InFlight() const = 0;
  // Cancels what can be cancelled and waits until nothing is in flight; the completions of the
  // cancelled requests are discarded. Used when a file is abandoned or the job aborts.
  virtual void CancelAll() = 0;
};

}  // namespace tvc::platform
