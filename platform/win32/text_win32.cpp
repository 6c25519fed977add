// UTF-8 (generalised for unpaired surrogates) to UTF-16 and back.
#include "platform/win32/win_util.h"

namespace tvc::platform::win32 {
namespace {

// Decodes one code point at text[i]; returns its length in bytes, 0 when malformed. Encoded
// surrogates are accepted (the generalised form); overlong forms and values above U+10FFFF
// are not.
size_t DecodeOne(std::string_view text, size_t i, char32_t* cp) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  // Lead bytes 0x80 to 0xC1 get length 0: these are continuation bytes, or two-byte leads that
  // could only encode overlong values below 0x80.
  size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  // Leads above 0xF4 could only give values above U+10FFFF, and a sequence cut off by the end of
  // the text is malformed too.
  if (len == 0 || b > 0xF4 || i + len > text.size()) return 0;
  // Keeps the lead byte's payload bits: for len 3, 0x7F >> 3 = 0x0F keeps the low four bits of an
  // 0xE_ lead.
  char32_t v = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    v = (v << 6) | (c & 0x3F);
  }
  // The smallest value each length may carry, indexed by len. E0 80 80 decodes to 0, which is
  // below 0x800, so it is rejected as overlong.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[len] || v > 0x10FFFF) return 0;
  *cp = v;
  return len;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool Widen(std::string_view text, std::wstring* out) {
  // On failure, out keeps the units decoded before the bad byte.
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = DecodeOne(text, i, &cp);
    if (n == 0) return false;
    i += n;
    // Code points above U+FFFF become a surrogate pair: for U+1F600, 0x1F600 minus 0x10000 is
    // 0xF600, which gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<wchar_t>(cp));
    }
  }
  return true;
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char16_t>(text[i]);
    // Only a high surrogate followed by a low one is joined. An unpaired surrogate is written as
    // its own three-byte sequence, which Widen accepts and turns back into the same unit.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
      char32_t lo = static_cast<char16_t>(text[i + 1]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(cp, &out);
  }
  return out;
}

}  // namespace tvc::platform::win32
