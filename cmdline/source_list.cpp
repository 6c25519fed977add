/*
 * Turns a source list file into paths: ReadSourceList reads the whole file, DecodeSourceList turns
 * the bytes into UTF-8 text, and PathArray::RegisterMultiPath splits that text at CR and LF into
 * the target.
 */
#include "cmdline/source_list.h"

#include "platform/whole_file.h"
#include "support/encoding.h"

namespace tvc::cmdline {

std::string DecodeSourceList(const std::string& bytes, bool utf16) {
  if (utf16) {
    size_t start = 0;
    // The mark FF FE is skipped only when the file holds at least 3 bytes.
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
      start = 2;
    }
    std::u16string w;
    w.reserve((bytes.size() - start) / 2);
    // Bytes are paired little-endian; an odd last byte is dropped, and a zero unit ends the text.
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
      char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
      if (c == 0) break;
      w.push_back(c);
    }
    return WtoU8(w);
  }
  std::string_view text(bytes);
  if (text.size() > 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (size_t z = text.find('\0'); z != std::string_view::npos) text = text.substr(0, z);
  return IsUTF8(text) ? std::string(text) : Latin1toU8(text);
}

bool ReadSourceList(const std::string& fileName, PathArray* target, bool utf16) {
  auto data = platform::ReadWholeFile(fileName);
  if (!data.ok()) return false;
  std::string text = DecodeSourceList(data.value(), utf16);
  // True only when RegisterMultiPath reports a positive count; a read failure returns false before
  // any decoding.
  return target->RegisterMultiPath(text, "\r\n") > 0;
}

}  // namespace tvc::cmdline
