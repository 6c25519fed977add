#include "path/path_case.h"

#include <atomic>

namespace tvc {
namespace {

// Relaxed atomic: callers order changes against path building themselves (see header); the
// atomic only keeps a stray concurrent read well defined.
std::atomic<bool> pathCaseSensitive{false};

// Decodes one well-formed UTF-8 character at text[i]. Returns its byte length, or 0 when the
// bytes there are not a well-formed sequence (overlong forms, surrogates, beyond U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t* out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  size_t n;
  char32_t c;
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  *out = c;
  return n;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Ranges where upper and lower case alternate pairwise (upper first): a lower-case letter is
// one above its capital. `lowerIsOdd` tells which code points of the range are lower case.
bool InPairRange(char32_t c, char32_t first, char32_t last, bool lowerIsOdd) {
  return c >= first && c <= last && ((c & 1) != 0) == lowerIsOdd;
}

}  // namespace

bool PathCaseSensitive() {
  return pathCaseSensitive.load(std::memory_order_relaxed);
}
void SetPathCaseSensitive(bool on) {
  pathCaseSensitive.store(on, std::memory_order_relaxed);
}

char32_t SimpleUpperCase(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // Latin-1 Supplement: à..þ except the division sign; ÿ's capital is in Latin Extended-A.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Latin Extended-A. 0x131 (dotless i), 0x138 (kra), 0x149 and 0x17F (long s) stay.
  if (InPairRange(c, 0x100, 0x12F, true) || InPairRange(c, 0x132, 0x137, true) ||
      InPairRange(c, 0x139, 0x148, false) || InPairRange(c, 0x14A, 0x177, true) ||
      InPairRange(c, 0x179, 0x17E, false)) {
    return c - 1;
  }
  // Greek.
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (InPairRange(c, 0x3D8, 0x3EF, true)) return c - 1;
  // Cyrillic and Cyrillic Supplement.
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (InPairRange(c, 0x460, 0x481, true) || InPairRange(c, 0x48A, 0x4BF, true) ||
      InPairRange(c, 0x4C1, 0x4CE, false) || InPairRange(c, 0x4D0, 0x52F, true)) {
    return c - 1;
  }
  if (c == 0x4CF) return 0x4C0;
  return c;
}

std::string UpperCaseUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = DecodeUtf8(text, i, &c);
    if (n == 0) {
      out += text[i++];
      continue;
    }
    AppendUtf8(SimpleUpperCase(c), out);
    i += n;
  }
  return out;
}

}  // namespace tvc
