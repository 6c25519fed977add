/*
 * Implements TDigest on top of one DigestContext, with three flags that record whether the context
 * is started and healthy, whether bytes were fed, and whether the value was taken. Init allocates
 * a context for a new type, Start restarts it and clears the flags, Reset restarts only when the
 * flags show use, and Update and GetVal refuse to run once ready_ is false or finalized_ is true.
 * Empty-message digests come from a hex table, with no context at all.
 */
#include "digest/digest.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "digest/digest_context.h"

namespace tvc {
namespace {

// The published digest of the empty message, indexed by DigestType (FIPS 180-4 and FIPS 202
// examples, RFC 1321, the xxHash reference).
constexpr std::array<std::string_view, 9> kEmptyHex = {
    "",
    "da39a3ee5e6b4b0d3255bfef95601890afd80709",
    "d41d8cd98f00b204e9800998ecf8427e",
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    "ef46db3751d8e999",
    "99aa06d3014798d86001c324468d497f",
    "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
    "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
    "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a",
    "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
    "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26",
};

// Handles only digits and lower-case a-f, which is all the table holds.
constexpr uint8_t HexDigit(char c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}

}  // namespace

TDigest::TDigest() = default;

TDigest::TDigest(DigestType type) {
  (void)Init(type);
}

TDigest::~TDigest() = default;

// A moved-from object is left with no context and type NONE, so its Reset returns false until a
// new Init.
TDigest::TDigest(TDigest&& other) noexcept
    : context_(std::move(other.context_)),
      type_(std::exchange(other.type_, DigestType::NONE)),
      ready_(std::exchange(other.ready_, false)),
      updated_(std::exchange(other.updated_, false)),
      finalized_(std::exchange(other.finalized_, false)) {}

TDigest& TDigest::operator=(TDigest&& other) noexcept {
  if (this != &other) {
    context_ = std::move(other.context_);
    type_ = std::exchange(other.type_, DigestType::NONE);
    ready_ = std::exchange(other.ready_, false);
    updated_ = std::exchange(other.updated_, false);
    finalized_ = std::exchange(other.finalized_, false);
  }
  return *this;
}

bool TDigest::Init(DigestType type) {
  // A context is kept only for the same type; a new type drops it so one of the right kind is
  // made.
  if (type != type_) context_.reset();
  type_ = type;
  if (!context_ && IsDigestType(type)) context_ = digest_internal::NewDigestContext(type);
  return Start();
}

bool TDigest::Start() {
  updated_ = false;
  finalized_ = false;
  ready_ = context_ && context_->Start();
  return ready_;
}

bool TDigest::Reset() {
  if (!context_) return false;
  // A started, unused context is already fresh, so calling Reset before every message costs
  // nothing.
  if (ready_ && !updated_ && !finalized_) return true;
  return Start();
}

bool TDigest::Update(const void* data, size_t len) {
  if (!ready_ || finalized_) return false;
  updated_ = true;
  if (!context_->Feed(data, len)) {
    ready_ = false;
    return false;
  }
  return true;
}

bool TDigest::GetVal(uint8_t* out) {
  if (!ready_ || finalized_) return false;
  // Set before Finish, so even a failed Finish blocks a second GetVal until Init or Reset.
  finalized_ = true;
  uint8_t value[kMaxDigestSize];
  if (!context_->Finish(value)) {
    ready_ = false;
    return false;
  }
  memcpy(out, value, static_cast<size_t>(GetDigestSize()));
  return true;
}

void TDigest::GetEmptyVal(DigestType type, uint8_t* out) {
  if (!IsDigestType(type)) return;
  std::string_view hex = kEmptyHex[static_cast<size_t>(type)];
  // Two hex characters make one byte, e.g. the 32 characters of the MD5 row fill 16 bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out[i / 2] = static_cast<uint8_t>(HexDigit(hex[i]) << 4 | HexDigit(hex[i + 1]));
}

}  // namespace tvc
