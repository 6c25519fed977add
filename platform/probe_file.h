// Creating a fresh empty file, for probes such as "can this directory take new files?".
#pragma once

#include <string>

#include "platform/status.h"

namespace tvc::platform {

// Creates `path` as a new empty regular file (owner read/write only) and closes it. Fails
// with the system error when the file already exists (it is never opened or truncated),
// the directory is missing, or creating is not permitted. On failure nothing is created.
Status CreateEmptyFile(const std::string& path);

}  // namespace tvc::platform
