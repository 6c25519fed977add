// Digests through CNG: one algorithm provider per algorithm for the whole process, one hash
// object per message.
// clang-format off
#include <windows.h>  // before <bcrypt.h>, which builds on its types
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <array>

#include "platform/system_digest.h"

namespace tvc::platform {
namespace {

constexpr std::array<const wchar_t*, 6> kAlgorithmIds = {
    BCRYPT_SHA1_ALGORITHM,
    BCRYPT_MD5_ALGORITHM,
    BCRYPT_SHA256_ALGORITHM,
    BCRYPT_SHA512_ALGORITHM,
    L"SHA3-256",  // BCRYPT_SHA3_256_ALGORITHM: only newer systems know it
    L"SHA3-512"};

// Providers are opened once, on first use, safely against concurrent first use; one that the
// system refuses stays null and its digests cannot be made.
BCRYPT_ALG_HANDLE Provider(SystemDigestAlgorithm algorithm) {
  struct Providers {
    Providers() {
      for (size_t i = 0; i < kAlgorithmIds.size(); ++i)
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&handles[i], kAlgorithmIds[i], nullptr, 0)))
          handles[i] = nullptr;
    }
    std::array<BCRYPT_ALG_HANDLE, 6> handles{};
  };
  static const Providers providers;
  return providers.handles[static_cast<size_t>(algorithm)];
}

class CngDigest final : public SystemDigest {
 public:
  explicit CngDigest(BCRYPT_ALG_HANDLE alg) : alg_(alg) {}
  ~CngDigest() override { Drop(); }
  CngDigest(const CngDigest&) = delete;
  CngDigest& operator=(const CngDigest&) = delete;

  bool Start() override {
    Drop();
    // A null object buffer lets CNG keep the hash state itself (Windows 7 and later).
    return BCRYPT_SUCCESS(::BCryptCreateHash(alg_, &hash_, nullptr, 0, nullptr, 0, 0));
  }
  bool Feed(const void* data, size_t len) override {
    auto* p = static_cast<UCHAR*>(const_cast<void*>(data));
    while (len > 0) {
      ULONG chunk = static_cast<ULONG>(std::min<size_t>(len, 1u << 30));
      if (!hash_ || !BCRYPT_SUCCESS(::BCryptHashData(hash_, p, chunk, 0))) return false;
      p += chunk;
      len -= chunk;
    }
    return true;
  }
  bool Finish(uint8_t* out) override {
    DWORD size = 0;
    ULONG got = 0;
    if (!hash_ ||
        !BCRYPT_SUCCESS(::BCryptGetProperty(alg_, BCRYPT_HASH_LENGTH,
                                            reinterpret_cast<PUCHAR>(&size), sizeof size, &got, 0)))
      return false;
    bool ok = BCRYPT_SUCCESS(::BCryptFinishHash(hash_, out, size, 0));
    Drop();
    return ok;
  }

 private:
  void Drop() {
    if (hash_) ::BCryptDestroyHash(hash_);
    hash_ = nullptr;
  }
  BCRYPT_ALG_HANDLE alg_;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::unique_ptr<SystemDigest> OpenSystemDigest(SystemDigestAlgorithm algorithm) {
  BCRYPT_ALG_HANDLE alg = Provider(algorithm);
  if (!alg) return nullptr;
  return std::make_unique<CngDigest>(alg);
}

}  // namespace tvc::platform
