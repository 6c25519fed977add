/*
 * Computes 32- and 64-bit hashes by mixing little-endian words of the input with entries of the
 * fixed table. Both functions seed their state from the table entry picked by the length. Each
 * whole word is then folded in with a rotate and a table lookup, indexed by the mixed word and a
 * running counter. The tail bytes are folded in once at the end, even when there are none. Loads
 * are built byte by byte so the results match on every host.
 */
#include "support/hash.h"

#include <bit>

#include "support/hash_table_data.h"

namespace tvc {
namespace {

using hash_internal::kHashTable;
using hash_internal::kHashTableWords;

using hash_internal::kHash64Entries;

constexpr uint32_t kH32 = 0xE31A021Du;
constexpr uint32_t kK32 = 0x6C940727u;
constexpr uint32_t kX32 = 0x3C0F9791u;
constexpr uint32_t kM32 = 2066729923u;

constexpr uint64_t kC1 = 0x313B88A34190944Bull;
constexpr uint64_t kC2 = 0x91CDCB6F8E122753ull;
constexpr uint64_t kC3 = 0x57FF7A3AD28CB573ull;
constexpr uint64_t kC4 = 0xDA5174B5A1D8414Full;

// Entry i of the table read as little-endian 64-bit pairs. Composed arithmetically so the
// result does not depend on the host's byte order.
uint64_t Table64(size_t i) {
  // i is below 757, so the highest word read is 1513, inside the 1514-word table.
  return uint64_t{kHashTable[2 * i]} | (uint64_t{kHashTable[2 * i + 1]} << 32);
}

// Little-endian load of n bytes (n <= sizeof(T)) into the low bytes of `base`.
template <typename T>
T LoadLittle(const unsigned char* p, size_t n, T base) {
  for (size_t b = 0; b < n; ++b) {
    // Each step replaces byte b of base. For n = 2 only the two low bytes change, and the upper
    // filler bytes stay.
    T mask = T{0xFF} << (8 * b);
    base = (base & ~mask) | (T{p[b]} << (8 * b));
  }
  return base;
}

}  // namespace

uint32_t MakeHash(const void* data, size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Picking the seed by length makes inputs of different lengths start from different states.
  uint32_t t = kHashTable[len % kHashTableWords];
  uint32_t h = t ^ kH32;
  uint32_t k = t ^ kK32;
  size_t whole = len / 4;
  for (size_t i = 0; i < whole; ++i, p += 4) {
    uint32_t w = (LoadLittle<uint32_t>(p, 4, 0) ^ kX32) * kM32;
    h = std::rotr(h, 7);
    // The modulo keeps indices within the first 1511 words. k grows with each word, so the same
    // word at another position selects another entry.
    h ^= kHashTable[(w ^ k) % kHashTableWords] ^ w;
    k += 11;
  }
  uint32_t r = static_cast<uint32_t>(len % 4);
  // The 0-3 tail bytes overwrite the low bytes of a filler chosen by the tail length. For len 6
  // the filler is 0x22222222, and the last two input bytes replace its low two bytes.
  uint32_t u = LoadLittle<uint32_t>(p, r, r == 0 ? 0x44444444u : r * 0x11111111u);
  u = (u ^ kX32) * kM32;
  h = std::rotr(h, 7);
  h ^= kHashTable[(u ^ (r + k)) % kHashTableWords] ^ u;
  return h;
}

uint64_t MakeHash64(const void* data, size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t t = Table64(len % kHash64Entries);
  uint64_t h = t ^ kC1;
  uint64_t k = t ^ kC2;
  size_t whole = len / 8;
  for (size_t i = 0; i < whole; ++i, p += 8) {
    uint64_t m = (LoadLittle<uint64_t>(p, 8, 0) ^ kC3) * kC4;
    h = std::rotr(h, 17);
    h ^= Table64((m ^ k) % kHash64Entries) ^ m;
    k += 23;
  }
  uint64_t r = len % 8;
  uint64_t u =
      LoadLittle<uint64_t>(p, r, r == 0 ? 0x8888888888888888ull : r * 0x1111111111111111ull);
  uint64_t m = (u ^ kC3) * kC4;
  h = std::rotr(h, 17);
  h ^= Table64((m ^ (k + r)) % kHash64Entries) ^ m;
  return h;
}

}  // namespace tvc
