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
// A hint for committed memory used as one large buffer that is filled front to back: back it
// with large pages where the system offers them without privileges (Linux transparent huge
// pages), so that filling it costs one fault per large page instead of one per page. No effect
// where unsupported; never fails. Any thread.
void AdviseLargePages(void* addr, size_t bytes);
// Gives the whole reservation back. addr/bytes as returned/passed to ReserveMemory.
void ReleaseMemory(void* addr, size_t bytes);

}  // namespace tvc::platform
