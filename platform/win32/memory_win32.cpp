// Reserved-then-committed address space through VirtualAlloc.
#include "platform/memory.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

size_t PageSize() {
  static const size_t size = [] {
    SYSTEM_INFO si;
    ::GetSystemInfo(&si);
    return static_cast<size_t>(si.dwPageSize);
  }();
  return size;
}

void* ReserveMemory(size_t bytes) {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool CommitMemory(void* addr, size_t bytes) {
  if (bytes == 0) return true;
  return ::VirtualAlloc(addr, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void AdviseLargePages(void* /*addr*/, size_t /*bytes*/) {
  // Large pages on Windows need the lock-pages privilege and must be asked for when the
  // memory is reserved; a copy does not ask for privileges for speed.
}

void ReleaseMemory(void* addr, size_t /*bytes*/) {
  // MEM_RELEASE takes the whole reservation and wants a size of 0.
  if (addr) ::VirtualFree(addr, 0, MEM_RELEASE);
}

}  // namespace tvc::platform
