// The running state of one digest algorithm, behind TDigest (internal to digest/).
//
// Each library family has its own context class; TDigest keeps one context per object and reuses
// it for every file of the same algorithm, so a context must accept Start again at any moment:
// after Finish, after a failed Feed, or in the middle of a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "digest/digest_type.h"

namespace tvc::digest_internal {

class DigestContext {
 public:
  virtual ~DigestContext() = default;
  // Begins a fresh digest. False when the library reports an error.
  virtual bool Start() = 0;
  // Adds len bytes (data may be null when len is 0). False when the library reports an error;
  // the state is then unusable until the next Start.
  virtual bool Feed(const void* data, size_t len) = 0;
  // Writes the digest, GetDigestSize(type) bytes, in the algorithm's canonical byte order.
  // False when the library reports an error; `out` may then hold garbage.
  virtual bool Finish(uint8_t* out) = 0;
};

// A context for `type`, not yet started; null when the type is not 1..8 or the library cannot
// provide the algorithm (allocation failure, an algorithm the crypto library refuses to load).
// The cryptographic algorithms come from OpenSSL (evp_context.cpp) on POSIX and from the
// system (system_context.cpp) on Windows; CMake builds one of the two.
std::unique_ptr<DigestContext> NewCryptoContext(DigestType type);
std::unique_ptr<DigestContext> NewXxhashContext(DigestType type);

inline std::unique_ptr<DigestContext> NewDigestContext(DigestType type) {
  if (type == DigestType::XXHASH || type == DigestType::XXH3) return NewXxhashContext(type);
  return NewCryptoContext(type);
}

}  // namespace tvc::digest_internal
