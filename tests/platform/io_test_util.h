// Helpers of the file, asynchronous I/O and volume tests.
#pragma once

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace tvc::testing {

// A writable directory on a disk-backed file system, where non-buffered I/O means something
// (tmpfs is memory). Tests create their TempDir below it.
inline std::string DiskTempParent() {
  const char* env = std::getenv("TMPDIR");
  for (std::string dir :
       {std::string(env ? env : ""), std::string("/var/tmp"), std::string("/tmp")}) {
    struct statfs s;
    if (dir.empty() || ::statfs(dir.c_str(), &s) != 0 || ::access(dir.c_str(), W_OK) != 0) continue;
    if (s.f_type != 0x01021994 /* tmpfs */ && s.f_type != 0x858458F6 /* ramfs */) return dir;
  }
  return {};
}

// Whether a file can be created in `dir` with O_DIRECT, asked directly of the kernel.
inline bool DirectOpenWorks(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_DIRECT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using AlignedBuf = std::unique_ptr<char[], FreeDeleter>;

// `size` bytes aligned for non-buffered I/O.
inline AlignedBuf MakeAligned(size_t size, size_t align = 4096) {
  size_t rounded = (size + align - 1) / align * align;
  auto* p = static_cast<char*>(std::aligned_alloc(align, rounded == 0 ? align : rounded));
  std::memset(p, 0, rounded == 0 ? align : rounded);
  return AlignedBuf(p);
}

// Deterministic content: byte i of a pattern seeded with `seed`.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace tvc::testing
