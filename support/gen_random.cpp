/*
 * Supplies random bytes and 64-bit values from the system source, with a process-wide MT19937-64
 * generator as the second source. The generator is created on first use, and every use goes
 * through GenMutex, so TGenRandom64 and TGenRandomFallback can be called from any thread.
 */
#include "support/gen_random.h"

#include <mutex>
#include <random>

#include "platform/random.h"

namespace tvc {
namespace {

std::mutex& GenMutex() {
  static std::mutex mu;
  return mu;
}

// REQUIRES: GenMutex() held.
std::mt19937_64& Gen() {
  static std::mt19937_64 gen([] {
    std::random_device rd;
    // Joins two 32-bit random_device draws into one 64-bit seed.
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }());
  return gen;
}

void StoreLittleEndian(uint64_t v, unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

bool TGenRandom(void* buf, size_t n) {
  // n == 0 returns without touching buf. The fallback runs only when the system source fails.
  if (n == 0 || platform::SystemRandomBytes(buf, n)) return true;
  TGenRandomFallback(buf, n);
  return true;
}

uint64_t TGenRandom64() {
  std::lock_guard<std::mutex> lock(GenMutex());
  return Gen()();
}

void TGenRandomFallback(void* buf, size_t n) {
  auto p = static_cast<unsigned char*>(buf);
  std::lock_guard<std::mutex> lock(GenMutex());
  for (; n >= 8; n -= 8, p += 8) StoreLittleEndian(Gen()(), p, 8);
  // For example, n = 13 gives one full 8-byte block, then the low 5 bytes of one more output.
  if (n) StoreLittleEndian(Gen()(), p, n);
}

}  // namespace tvc
