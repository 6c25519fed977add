// AsyncIo::Create: io_uring when usable and not overridden, else the synchronous back-end.
#include <cstdlib>
#include <cstring>

#include "platform/async_io.h"
#include "platform/posix/async_io_posix.h"

namespace tvc::platform {
namespace {

// TVC_IO=sync forces the fallback. TVC_IO=uring only expresses a preference: without a usable
// io_uring the fallback is still returned, because Create never fails. Read at every call so
// that tests can switch back-ends within one process.
bool ForcedSync() {
  const char* v = std::getenv("TVC_IO");
  return v != nullptr && std::strcmp(v, "sync") == 0;
}

}  // namespace

bool AsyncIo::UringAvailable() {
  return !ForcedSync() && posix::UringSupported();
}

std::unique_ptr<AsyncIo> AsyncIo::Create(unsigned depth) {
  if (UringAvailable()) {
    if (auto io = posix::CreateUringAsyncIo(depth)) return io;
  }
  return posix::CreateSyncAsyncIo(depth);
}

}  // namespace tvc::platform
