// The digest algorithms a job can verify with, their sizes and their names.
//
// A DigestType is stored as a 32-bit integer (in settings, in listing records, in verification
// records), so every operation here accepts any value: one outside 1..8 behaves as NONE.
#pragma once

#include <cstdint>
#include <string_view>

namespace tvc {

enum class DigestType : int32_t {
  NONE = 0,
  SHA1 = 1,      // SHA-1, 20 bytes
  MD5 = 2,       // MD5, 16 bytes
  SHA256 = 3,    // SHA-256, 32 bytes
  XXHASH = 4,    // XXH64 with seed 0, 8 bytes, canonical (big-endian)
  XXH3 = 5,      // XXH3 128-bit, default secret, no seed, 16 bytes, canonical (big-endian)
  SHA512 = 6,    // SHA-512, 64 bytes
  SHA3_256 = 7,  // SHA3-256 (FIPS 202), 32 bytes
  SHA3_512 = 8,  // SHA3-512 (FIPS 202), 64 bytes
};

// The largest digest of any algorithm; buffers that hold "a digest" are this long.
inline constexpr int kMaxDigestSize = 64;

// True for the eight real algorithms (1..8).
constexpr bool IsDigestType(DigestType type) {
  auto v = static_cast<int32_t>(type);
  return v >= 1 && v <= 8;
}

// Digest bytes of `type`; 0 for NONE and any value outside 1..8.
int GetDigestSize(DigestType type);

// Lower-case label ("xxh3", "sha3_256", ...; "none" for NONE and unknown values). Used in
// verification records and in per-file log lines.
std::string_view DigestName(DigestType type);
// Upper-case label ("XXH3", ...; "NONE"), for per-file log lines that ask for upper case.
std::string_view DigestNameUpper(DigestType type);
// Name shown in a list of algorithms ("xxHash3(128bit)", "SHA-256", ...; "" for NONE).
std::string_view DigestDisplayName(DigestType type);

// The algorithm whose lower-case label is exactly `name`; NONE when there is none ("none"
// itself included). Labels are compared byte for byte: records are written in lower case.
DigestType DigestTypeFromName(std::string_view name);

// The algorithm of a "hash_mode3" setting value (0 MD5, 1 SHA-1, 2 SHA-256, 3 SHA-512,
// 5 xxHash, 6 XXH3, 7 SHA3-256, 8 SHA3-512); NONE for 4 and every other value.
DigestType DigestTypeFromHashMode(int hashMode);

}  // namespace tvc
