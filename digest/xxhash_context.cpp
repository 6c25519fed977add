// XXH64 (seed 0) and XXH3 128-bit through the xxHash library's streaming interface.
#include <xxhash.h>

#include <cstring>
#include <mutex>
#include <new>

#include "digest/digest_context.h"

// The library's x86 dispatcher picks the widest vector unit of the processor (scalar, SSE2,
// AVX2, AVX-512) at run time; the plain XXH3 functions are compiled for the distribution's
// baseline (SSE2 on x86-64). CMake defines TVC_XXH_DISPATCH when the installed library exports
// the dispatching functions.
#ifdef TVC_XXH_DISPATCH
#define XXH_DISPATCH_DISABLE_REPLACE  // call the dispatching functions by their own names
#include <xxh_x86dispatch.h>
#define TVC_XXH3_128_UPDATE XXH3_128bits_update_dispatch
#else
#define TVC_XXH3_128_UPDATE XXH3_128bits_update
#endif

namespace tvc::digest_internal {
namespace {

class Xxh64Context final : public DigestContext {
 public:
  explicit Xxh64Context(XXH64_state_t* state) : state_(state) {}
  ~Xxh64Context() override { XXH64_freeState(state_); }
  Xxh64Context(const Xxh64Context&) = delete;
  Xxh64Context& operator=(const Xxh64Context&) = delete;

  bool Start() override { return XXH64_reset(state_, 0) == XXH_OK; }
  bool Feed(const void* data, size_t len) override {
    return len == 0 || XXH64_update(state_, data, len) == XXH_OK;
  }
  bool Finish(uint8_t* out) override {
    XXH64_canonical_t c;
    XXH64_canonicalFromHash(&c, XXH64_digest(state_));  // big-endian
    memcpy(out, c.digest, sizeof c.digest);
    return true;
  }

 private:
  XXH64_state_t* state_;
};

class Xxh3Context final : public DigestContext {
 public:
  explicit Xxh3Context(XXH3_state_t* state) : state_(state) {}
  ~Xxh3Context() override { XXH3_freeState(state_); }
  Xxh3Context(const Xxh3Context&) = delete;
  Xxh3Context& operator=(const Xxh3Context&) = delete;

  bool Start() override {
    if (XXH3_128bits_reset(state_) != XXH_OK) return false;
    // The dispatcher fills its function table on first use without any lock. Making that first
    // use here, once per process, publishes the table to every thread that starts an XXH3
    // digest afterwards (std::call_once orders it before them). An empty update changes nothing.
    static std::once_flag filled;
    std::call_once(filled, [this] { (void)TVC_XXH3_128_UPDATE(state_, nullptr, 0); });
    return true;
  }
  bool Feed(const void* data, size_t len) override {
    return len == 0 || TVC_XXH3_128_UPDATE(state_, data, len) == XXH_OK;
  }
  bool Finish(uint8_t* out) override {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH3_128bits_digest(state_));  // high half first, big-endian
    memcpy(out, c.digest, sizeof c.digest);
    return true;
  }

 private:
  XXH3_state_t* state_;
};

}  // namespace

std::unique_ptr<DigestContext> NewXxhashContext(DigestType type) {
  if (type == DigestType::XXHASH) {
    XXH64_state_t* s = XXH64_createState();
    if (!s) return nullptr;
    auto* c = new (std::nothrow) Xxh64Context(s);
    if (!c) XXH64_freeState(s);
    return std::unique_ptr<DigestContext>(c);
  }
  if (type == DigestType::XXH3) {
    XXH3_state_t* s = XXH3_createState();
    if (!s) return nullptr;
    auto* c = new (std::nothrow) Xxh3Context(s);
    if (!c) XXH3_freeState(s);
    return std::unique_ptr<DigestContext>(c);
  }
  return nullptr;
}

}  // namespace tvc::digest_internal
