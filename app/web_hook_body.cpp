#include "app/web_hook_body.h"

#include "support/encoding.h"

namespace tvc {

namespace {

constexpr size_t kErrorTextLimit = 2000;
constexpr size_t kErrorTextKept = 1980;

// Length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0 when the bytes there
// are not one: a stray continuation byte, a bad lead byte, a cut or overlong sequence, a
// surrogate or a code point above U+10FFFF.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  return len;
}

}  // namespace

std::string HookErrorText(std::string_view errorText) {
  // Characters never outnumber bytes, so the byte count decides for both limits.
  if (errorText.size() < kErrorTextLimit) return std::string(errorText);
  std::string cut(errorText.substr(0, Utf8CutLength(errorText, kErrorTextKept)));
  return cut + "\ntoo many errors\n";
}

std::string HookLogText(std::string_view header, std::string_view errorText,
                        std::string_view result) {
  std::string text(header);
  text += HookErrorText(errorText);
  text += result;
  return text;
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = Utf8SequenceLength(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no character
      ++i;
      continue;
    }
    if (len > 1) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    ++i;
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        break;
      case '"':
      case '/':
      case '\\':
        out += '\\';
        out += static_cast<char>(c);
        break;
      default:
        if (c < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string ExpandHookTemplate(std::string_view tmpl, std::string_view body,
                               std::string_view icon) {
  auto isNameChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  std::string out;
  size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl.compare(i, 2, "$(") == 0) {
      size_t end = i + 2;
      while (end < tmpl.size() && isNameChar(tmpl[end])) ++end;
      if (end > i + 2 && end < tmpl.size() && tmpl[end] == ')') {
        std::string_view name = tmpl.substr(i + 2, end - i - 2);
        if (name == "body" || name == "icon") {
          out += name == "body" ? body : icon;
        } else {
          out += tmpl.substr(i, end + 1 - i);
        }
        i = end + 1;
        continue;
      }
    }
    out += tmpl[i++];
  }
  return out;
}

}  // namespace tvc
