// Random bytes from the system's preferred generator (CNG).
// clang-format off
#include <windows.h>  // before <bcrypt.h>, which builds on its types
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstdint>

#include "platform/random.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

bool SystemRandomBytes(void* buf, size_t n) {
  auto* p = static_cast<UCHAR*>(buf);
  while (n > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(n, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace tvc::platform
