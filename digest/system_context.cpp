// SHA-1, MD5, SHA-256, SHA-512, SHA3-256 and SHA3-512 through the system's own cryptography
// (the Windows build, which has no OpenSSL).
#include <new>

#include "digest/digest_context.h"
#include "platform/system_digest.h"

namespace tvc::digest_internal {
namespace {

using platform::SystemDigestAlgorithm;

// Forwards each DigestContext call to the platform digest it owns.
class SystemContext final : public DigestContext {
 public:
  explicit SystemContext(std::unique_ptr<platform::SystemDigest> d) : d_(std::move(d)) {}
  bool Start() override { return d_->Start(); }
  // A zero-length feed succeeds without reaching the system digest.
  bool Feed(const void* data, size_t len) override { return len == 0 || d_->Feed(data, len); }
  bool Finish(uint8_t* out) override { return d_->Finish(out); }

 private:
  std::unique_ptr<platform::SystemDigest> d_;
};

// Stores the system algorithm and returns true for the six cryptographic types; XXHASH, XXH3, NONE
// and unknown values return false, so NewCryptoContext gives null for them.
bool AlgorithmOf(DigestType type, SystemDigestAlgorithm* out) {
  switch (type) {
    case DigestType::SHA1:
      // The comma expression stores the algorithm, then yields true.
      return *out = SystemDigestAlgorithm::kSha1, true;
    case DigestType::MD5:
      return *out = SystemDigestAlgorithm::kMd5, true;
    case DigestType::SHA256:
      return *out = SystemDigestAlgorithm::kSha256, true;
    case DigestType::SHA512:
      return *out = SystemDigestAlgorithm::kSha512, true;
    case DigestType::SHA3_256:
      return *out = SystemDigestAlgorithm::kSha3_256, true;
    case DigestType::SHA3_512:
      return *out = SystemDigestAlgorithm::kSha3_512, true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<DigestContext> NewCryptoContext(DigestType type) {
  SystemDigestAlgorithm algorithm;
  if (!AlgorithmOf(type, &algorithm)) return nullptr;
  auto d = platform::OpenSystemDigest(algorithm);
  if (!d) return nullptr;
  // A failed nothrow allocation gives null, which callers see the same as an unavailable
  // algorithm.
  return std::unique_ptr<DigestContext>(new (std::nothrow) SystemContext(std::move(d)));
}

}  // namespace tvc::digest_internal
