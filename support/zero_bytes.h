// Whether a stretch of memory holds only zero bytes: blocks of a sparse file's data that are
// left unwritten, so that they stay holes.
#pragma once

#include <cstddef>
#include <cstring>

namespace tvc {

inline bool AllZero(const char* p, size_t n) {
  // The first byte is zero and every byte equals the one before it.
  return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace tvc
