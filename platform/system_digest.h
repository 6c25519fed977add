// Digests computed by the operating system's own cryptography: CNG on Windows. POSIX builds
// take their cryptographic digests from OpenSSL instead, and have no system digests.
//
// Threads: OpenSystemDigest may be called from any thread; one SystemDigest object belongs to
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tvc::platform {

enum class SystemDigestAlgorithm { kSha1, kMd5, kSha256, kSha512, kSha3_256, kSha3_512 };

class SystemDigest {
 public:
  virtual ~SystemDigest() = default;
  // Begins a fresh message (also in the middle of one). False when the system refuses.
  virtual bool Start() = 0;
  // Adds len bytes. False when the system refuses; then unusable until the next Start.
  virtual bool Feed(const void* data, size_t len) = 0;
  // Writes the digest (its size in bytes is the algorithm's) and ends the message.
  virtual bool Finish(uint8_t* out) = 0;
};

// A digest of `algorithm`, not yet started. Null where the system has no such algorithm (SHA-3
// before Windows 11 24H2, every algorithm on POSIX) or cannot provide it now.
std::unique_ptr<SystemDigest> OpenSystemDigest(SystemDigestAlgorithm algorithm);

}  // namespace tvc::platform
