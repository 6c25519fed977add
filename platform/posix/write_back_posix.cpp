#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_util_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/write_back.h"

namespace tvc::platform {

Status WriteBackVolume(const File& file) {
  // syncfs hands the volume's dirty files to the kernel's flusher, which writes them in one
  // pass with its requests plugged, so that neighbouring small files merge into large writes
  // (sync_file_range per file does not: each file's pages go out as requests of their own).
  if (RetryEintr([&] { return ::syncfs(posix::Fd(file.native())); }) != 0)
    return Status::Error(errno, "syncfs");
  return Status::Ok();
}

}  // namespace tvc::platform
