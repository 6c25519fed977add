// RaiseOpenFileLimit: RLIMIT_NOFILE's soft limit up to its hard limit.
#include <sys/resource.h>

#include "platform/process_limits.h"

namespace tvc::platform {

uint64_t RaiseOpenFileLimit() {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
  if (rl.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  if (rl.rlim_cur < rl.rlim_max) {
    struct rlimit want = rl;
    want.rlim_cur = rl.rlim_max;
    // An infinite hard limit is refused by Linux as a soft limit above fs.nr_open: settle for
    // the kernel's own ceiling then.
    if (::setrlimit(RLIMIT_NOFILE, &want) != 0 && rl.rlim_max == RLIM_INFINITY) {
      want.rlim_cur = 1u << 20;
      (void)::setrlimit(RLIMIT_NOFILE, &want);
    }
    (void)::getrlimit(RLIMIT_NOFILE, &rl);
  }
  return rl.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(rl.rlim_cur);
}

}  // namespace tvc::platform
