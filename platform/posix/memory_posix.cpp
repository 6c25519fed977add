#include <sys/mman.h>
#include <unistd.h>

#include "platform/memory.h"

namespace tvc::platform {

size_t PageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void* ReserveMemory(size_t bytes) {
  // PROT_NONE and MAP_NORESERVE: address space only, no commit charge until CommitMemory.
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool CommitMemory(void* addr, size_t bytes) {
  if (bytes == 0) return true;
  return mprotect(addr, bytes, PROT_READ | PROT_WRITE) == 0;
}

void AdviseLargePages(void* addr, size_t bytes) {
  // The kernel backs the aligned 2 MiB stretches inside the range; the rest stays in pages.
  if (addr && bytes) (void)madvise(addr, bytes, MADV_HUGEPAGE);
}

void ReleaseMemory(void* addr, size_t bytes) {
  if (addr) munmap(addr, bytes);
}

}  // namespace tvc::platform
