// The fixed pseudo-random table behind MakeHash and MakeHash64 (generated, see
// tools/gen_hash_table.py). Internal to support/hash.cpp and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvc::hash_internal {

// MakeHash indexes the first 1511 words; MakeHash64 reads all words as 757 little-endian
// 64-bit entries, which is why the table holds 2 * 757 = 1514 words.
inline constexpr size_t kHashTableWords = 1511;
inline constexpr size_t kHash64Entries = 757;
inline constexpr size_t kHashTableSize = 2 * kHash64Entries;
extern const uint32_t kHashTable[kHashTableSize];

}  // namespace tvc::hash_internal
