// TDigest: one message digest at a time over data fed in pieces, for any of the eight
// algorithms of DigestType chosen at run time.
//
// Calling order per message: Init (or Reset) once, Update any number of times, GetVal once.
//
//   TDigest d;
//   if (!d.Init(DigestType::XXH3)) ...          // "Can't intialize hash"
//   for each file:
//     if (!d.Reset()) ...                        // free when nothing was fed since the start
//     while (reading) if (!d.Update(buf, n)) ... // a library error: no digest for this file
//     uint8_t v[kMaxDigestSize];
//     if (!d.GetVal(v)) ...                      // v holds d.GetDigestSize() bytes
//
// The algorithm's state is allocated on the first Init of a type and reused for every later
// message of that type; Init with another type releases it and allocates the new kind.
// Nothing throws: every failure of the underlying library is a false result, never a digest.
//
// A TDigest is used by one thread at a time; distinct objects may be used by distinct threads
// at once (the process-wide xxHash dispatch table is filled once, safely).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "digest/digest_type.h"

namespace tvc {

namespace digest_internal {
class DigestContext;
}

class TDigest {
 public:
  TDigest();
  // Calls Init(type); a failure shows as false from the next Update, Reset or GetVal.
  explicit TDigest(DigestType type);
  ~TDigest();
  TDigest(TDigest&& other) noexcept;
  TDigest& operator=(TDigest&& other) noexcept;
  TDigest(const TDigest&) = delete;
  TDigest& operator=(const TDigest&) = delete;

  // Starts a fresh digest of `type`. False when the type is not 1..8, the state cannot be
  // allocated or the library refuses to start; the object then computes nothing until a later
  // Init succeeds. The type is recorded either way (GetType reports it).
  [[nodiscard]] bool Init(DigestType type);

  // Restarts the digest of the current type when anything was fed or the value was taken
  // since the last start (or the last start or an update failed); otherwise does nothing and
  // returns true, so callers may reset unconditionally before every message. False when no
  // algorithm is set up (no successful Init yet) or the library refuses to restart.
  [[nodiscard]] bool Reset();

  // Feeds len bytes (data may be null when len is 0). False, with nothing fed, when no
  // algorithm is set up, when the value was already taken (Reset first), or after a library
  // error; after a library error every Update and GetVal fails until Init or Reset, so a
  // message that lost bytes never yields a value.
  [[nodiscard]] bool Update(const void* data, size_t len);

  // Writes the digest of everything fed since the last Init or Reset into out[GetDigestSize()],
  // in the algorithm's canonical byte order (xxHash values big-endian). False, with nothing
  // written, when the value was already taken since the last Init or Reset, when no algorithm
  // is set up, or on a library error.
  [[nodiscard]] bool GetVal(uint8_t* out);

  DigestType GetType() const { return type_; }
  // Digest bytes of the current type (0 for NONE or a value outside 1..8).
  int GetDigestSize() const { return tvc::GetDigestSize(type_); }
  static int GetDigestSize(DigestType type) { return tvc::GetDigestSize(type); }

  // Writes the published digest of the empty message of the current type into
  // out[GetDigestSize()]; nothing for NONE. Needs no library call, so it cannot fail.
  void GetEmptyVal(uint8_t* out) const { GetEmptyVal(type_, out); }
  static void GetEmptyVal(DigestType type, uint8_t* out);

 private:
  bool Start();

  std::unique_ptr<digest_internal::DigestContext> context_;  // of type_, when allocated
  DigestType type_ = DigestType::NONE;
  bool ready_ = false;      // the context was started and no library call failed since
  bool updated_ = false;    // bytes were fed since the last start
  bool finalized_ = false;  // the value was taken since the last start
};

}  // namespace tvc
