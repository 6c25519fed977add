// Writing back the cached data of a whole volume at once.
//
// Files written through the system cache reach the device later, when the system decides. A
// caller about to read many such files back from the device (verification) asks for the whole
// volume's write-back first: the system then writes the files together, in large merged
// requests, instead of one small write per file forced by each read.
#pragma once

#include "platform/file.h"
#include "platform/status.h"

namespace tvc::platform {

// Writes the cached data of every file on the volume that holds `file` (which may be open for
// reading only) to the device, and waits for it. This includes data other programs wrote to
// that volume. A failure changes no file; it carries the system error (a failed write-back:
// the data it names may not be on the device). Fails with kNotSupported where the system has no
// such request (Windows: a read that bypasses the cache writes the cached data of its range
// back first, so a caller that reads from the device loses nothing by skipping it). Safe from
// any thread.
Status WriteBackVolume(const File& file);

}  // namespace tvc::platform
