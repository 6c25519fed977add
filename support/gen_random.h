// Random bytes for wipe patterns, temporary names and request canaries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvc {

// Fills buf with n random bytes from the system generator; when that fails, from the
// process-wide MT19937-64 generator below. Always true. Any thread.
bool TGenRandom(void* buf, size_t n);
// One value straight from the process-wide MT19937-64 generator (seeded once from
// std::random_device). Not for secrets. Any thread.
uint64_t TGenRandom64();
// The fallback path of TGenRandom: fills 8 bytes at a time (little-endian), a final partial
// block from the low bytes of one more output. Any thread.
void TGenRandomFallback(void* buf, size_t n);

}  // namespace tvc
