// Whole-file reads and crash-safe whole-file writes (configuration files, list files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tvc::platform {

// The most ReadWholeFile takes by default: far more than any settings file or list of sources.
inline constexpr size_t kMaxWholeFile = size_t{64} << 20;

// Reads the whole file. Fails (with the system error) when it cannot be opened or read;
// a short read is retried until end of file, so the result is the file as it was read. Only a
// regular file of at most `maxBytes` is read: anything else (a FIFO, a device such as
// /dev/zero, which never ends) fails with EINVAL ("not a regular file"), a larger file with
// EFBIG (Windows: ERROR_FILE_TOO_LARGE), without reading it.
Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes = kMaxWholeFile);

// Replaces `path` with `data` so that a crash, a full disk or a failed write never leaves a
// truncated file: the bytes go to a temporary file in the same directory, are flushed to
// disk, and the temporary file is renamed over `path`. On failure `path` is unchanged and the
// temporary file is removed. The new file gets `newMode` (subject to the umask) unless `path`
// is a regular file of the running user with one name, whose permission bits are kept. A link at
// `path` is replaced, never followed (nor is its target's mode taken over). Windows has no modes:
// `newMode` is not used there.
Status WriteFileAtomic(const std::string& path, std::string_view data, uint32_t newMode = 0644);

}  // namespace tvc::platform
