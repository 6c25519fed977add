// Reserved-then-committed address space for buffers that must never move.
#pragma once

#include <cstddef>

namespace tvc::platform {

size_t PageSize();

// Reserves `bytes` of address space without backing memory. Returns null on failure.
// Touching a reserved page that was not committed faults at once. Any thread.
void* ReserveMemory(size_t bytes);
// Makes [addr, addr + bytes) readable and writable; addr and bytes are page multiples inside a
// reservation. Newly committed memory reads as zero. False when the system refuses.
bool CommitMemory(void* addr, size_t bytes);
// Gives the whole reservation back. addr/bytes as returned/passed to ReserveMemory.
void ReleaseMemory(void* addr, size_t bytes);

}  // namespace tvc::platform
