// Files that hold a secret (the settings file once it names a web hook, whose URL usually
// carries a token) are kept readable by their owner only.
#pragma once

#include <string>

#include "platform/status.h"

namespace tvc::platform {

// Takes every access right of other users away from the existing file at `path` (POSIX: the
// group and other permission bits are cleared; the owner's stay). A later WriteFileAtomic
// keeps the restricted mode. Fails when the file does not exist or its mode cannot be
// changed (it is then left as it was).
Status MakeOwnerOnly(const std::string& path);

}  // namespace tvc::platform
