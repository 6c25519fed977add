// SHA-1, MD5, SHA-256, SHA-512, SHA3-256 and SHA3-512 through libcrypto's EVP interface.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <new>

#include "digest/digest_context.h"

namespace tvc::digest_internal {
namespace {

// libcrypto's name of each EVP algorithm, indexed by DigestType (null: not an EVP algorithm).
constexpr std::array<const char*, 9> kEvpNames = {nullptr, "SHA1",   "MD5",      "SHA256",  nullptr,
                                                  nullptr, "SHA512", "SHA3-256", "SHA3-512"};

// The algorithm objects are fetched once per process: an implicit fetch on every
// EVP_DigestInit_ex2 would search the provider store (under its lock) once per file. The
// objects stay for the life of the process. A fetch that fails (a provider configuration
// without that algorithm) leaves null, and that type's contexts cannot be made.
class FetchedDigests {
 public:
  FetchedDigests() {
    for (size_t i = 0; i < kEvpNames.size(); ++i)
      if (kEvpNames[i]) md_[i] = EVP_MD_fetch(nullptr, kEvpNames[i], nullptr);
    ERR_clear_error();  // a refused algorithm must not leave errors for other library users
  }
  const EVP_MD* Get(DigestType type) const {
    return IsDigestType(type) ? md_[static_cast<size_t>(type)] : nullptr;
  }

 private:
  std::array<EVP_MD*, 9> md_{};
};

const EVP_MD* FetchedDigest(DigestType type) {
  static const FetchedDigests fetched;  // initialised once, safely against concurrent first use
  return fetched.Get(type);
}

// libcrypto keeps failures in a per-thread error queue; a failure handled here by returning
// false must not stay there for the next, unrelated user of the library (TLS in a web hook).
bool Check(int rc) {
  if (rc == 1) return true;
  ERR_clear_error();
  return false;
}

class EvpContext final : public DigestContext {
 public:
  EvpContext(EVP_MD_CTX* ctx, const EVP_MD* md, int size) : ctx_(ctx), md_(md), size_(size) {}
  ~EvpContext() override { EVP_MD_CTX_free(ctx_); }
  EvpContext(const EvpContext&) = delete;
  EvpContext& operator=(const EvpContext&) = delete;

  // Restarting with the already fetched algorithm object needs no lookup; OpenSSL 3.0 still
  // replaces the provider's small state block (one allocation per file, measured), which later
  // versions reuse.
  bool Start() override { return Check(EVP_DigestInit_ex2(ctx_, md_, nullptr)); }
  bool Feed(const void* data, size_t len) override {
    return len == 0 || Check(EVP_DigestUpdate(ctx_, data, len));
  }
  bool Finish(uint8_t* out) override {
    unsigned int n = 0;
    return Check(EVP_DigestFinal_ex(ctx_, out, &n)) && static_cast<int>(n) == size_;
  }

 private:
  EVP_MD_CTX* ctx_;
  const EVP_MD* md_;
  int size_;
};

}  // namespace

std::unique_ptr<DigestContext> NewCryptoContext(DigestType type) {
  const EVP_MD* md = FetchedDigest(type);
  if (!md) return nullptr;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) {
    ERR_clear_error();
    return nullptr;
  }
  auto* c = new (std::nothrow) EvpContext(ctx, md, GetDigestSize(type));
  if (!c) EVP_MD_CTX_free(ctx);
  return std::unique_ptr<DigestContext>(c);
}

}  // namespace tvc::digest_internal
