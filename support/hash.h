// Table-driven hash functions shared by every instance of the program.
//
// Both values leave the process: MakeHash names the lock of a configuration file and
// MakeHash64 identifies network shares in the run table shared between instances, so every
// build must compute them bit for bit the same way (same table, same arithmetic).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvc {

// 32-bit hash over `len` bytes of `data`.
uint32_t MakeHash(const void* data, size_t len);
// 64-bit hash over `len` bytes of `data`; the same table read as 757 little-endian pairs.
uint64_t MakeHash64(const void* data, size_t len);

}  // namespace tvc
