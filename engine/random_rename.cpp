/*
 * Gives an entry a random name before it is removed. Names are built from a 64-character alphabet,
 * one character per 6 bits of generator output, and keep the position of the original's last '.'.
 * Each candidate is tried with RenameNoReplace. After 128 taken names the length grows by one, up
 * to 255. A refused rename makes the parent writable once and retries.
 */
#include "engine/random_rename.h"

#include "platform/error.h"
#include "support/gen_random.h"

namespace tvc {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz@$";
// Exactly 64 characters, so the 6-bit mask at each step indexes every one of them.
static_assert(sizeof kAlphabet - 1 == 64);
constexpr size_t kMaxName = 255;
constexpr int kDrawsPerLength = 128;

}  // namespace

std::string RandomNameLike(const std::string& like, size_t length,
                           const std::function<uint64_t()>& next) {
  std::string out(length, '0');
  uint64_t bits = 0;
  int left = 0;
  for (char& c : out) {
    if (left == 0) {
      bits = next();
      // Ten draws use 60 of the 64 bits; the top 4 bits are dropped.
      left = 10;
    }
    c = kAlphabet[bits & 63];
    bits >>= 6;
    --left;
  }
  size_t dot = like.rfind('.');
  if (dot != std::string::npos) {
    // For "report.pdf" the dot is at 6, so fromEnd is 3, and a 10-character name gets '.' at index
    // 6. If the extension is as long as the whole name, no dot is placed.
    size_t fromEnd = like.size() - 1 - dot;
    if (fromEnd < length) out[length - 1 - fromEnd] = '.';
  }
  return out;
}

bool RandomRename(Env* env, DelParent& parent, const std::string& name, std::string* newName) {
  if (name.size() > kMaxName) return false;
  bool forced = false;
  for (size_t length = name.size(); length <= kMaxName; ++length) {
    for (int draw = 0; draw < kDrawsPerLength; ++draw) {
      std::string candidate = RandomNameLike(name, length, TGenRandom64);
      Status s = env->RenameNoReplace(parent.At(name), parent.At(candidate));
      if (s.ok()) {
        *newName = candidate;
        return true;
      }
      // Renaming needs the same permission on the directory as removing: forced the same way.
      if (!forced && platform::IsError(s.code(), platform::Err::kAccessDenied) &&
          parent.MakeWritable(env)) {
        forced = true;
        // The retry after forcing the directory writable does not use up one of the 128 draws.
        // forced allows this only once per call.
        --draw;
        continue;
      }
      // A taken name moves on to the next draw; any other failure ends the call.
      if (!platform::IsError(s.code(), platform::Err::kExists)) return false;
    }
  }
  return false;
}

}  // namespace tvc
