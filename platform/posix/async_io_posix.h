// The POSIX back-ends of AsyncIo, for the factory and for tests that want one back-end
// regardless of the environment (POSIX backend only).
#pragma once

#include <memory>

#include "platform/async_io.h"

namespace tvc::platform::posix {

// Whether this kernel gives us a usable io_uring: not disabled by
// /proc/sys/kernel/io_uring_disabled or a seccomp filter, with the operations and features we
// rely on (read, write, cancel, waiting with a timeout without a timeout request). Probed on
// the first call, then cached; safe from any thread.
bool UringSupported();

// An io_uring back-end with room for `depth` requests, or null when the ring cannot be set up
// (the caller then uses the synchronous one).
std::unique_ptr<AsyncIo> CreateUringAsyncIo(unsigned depth);

// The synchronous back-end: each request is carried out completely inside its Submit call and
// its completion queued; Wait hands the completions out in submission order. Never fails.
std::unique_ptr<AsyncIo> CreateSyncAsyncIo(unsigned depth);

}  // namespace tvc::platform::posix
