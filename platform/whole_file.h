// Whole-file reads and crash-safe whole-file writes (configuration files, list files).
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace tvc::platform {

// Reads the whole file. Fails (with the system error) when it cannot be opened or read;
// a short read is retried until end of file, so the result is the file as it was read.
Result<std::string> ReadWholeFile(const std::string& path);

// Replaces `path` with `data` so that a crash, a full disk or a failed write never leaves a
// truncated file: the bytes go to a temporary file in the same directory, are flushed to
// disk, and the temporary file is renamed over `path`. On failure `path` is unchanged and the
// temporary file is removed. The new file gets mode 0644 (subject to the umask) unless `path`
// existed, whose mode is kept.
Status WriteFileAtomic(const std::string& path, std::string_view data);

}  // namespace tvc::platform
