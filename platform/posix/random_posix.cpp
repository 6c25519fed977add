/*
 * Fills the buffer from getrandom, advancing past partial reads and retrying on EINTR; any other
 * failure returns false.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "platform/random.h"

namespace tvc::platform {

bool SystemRandomBytes(void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace tvc::platform
