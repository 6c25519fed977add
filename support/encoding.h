// Text encodings at the program's edges.
//
// Inside the program all text is UTF-8 in std::string. UTF-16 (std::u16string) is needed only
// for UTF-16 list files and the Windows build; Latin-1 only for legacy 8-bit list files.
//
// Invalid input is replaced, never rejected, so a damaged name still shows up in a message
// instead of disappearing: every byte that does not belong to a well-formed UTF-8 sequence
// (stray continuation bytes, truncated sequences, overlong forms, encoded surrogates, values
// above U+10FFFF) becomes one U+FFFD, and every unpaired UTF-16 surrogate becomes U+FFFD.
//
// Bounded forms write into a caller's buffer of `size` units including the terminator. They
// always terminate (size >= 1), and truncation keeps the longest prefix of whole characters:
// never a partial UTF-8 sequence, never a high surrogate without its low half. With a null
// buffer or size <= 0 they return the units the whole result needs including the terminator;
// otherwise the units written without the terminator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvc {

std::u16string U8toW(std::string_view utf8);
std::string WtoU8(std::u16string_view utf16);

int U8toW(std::string_view utf8, char16_t* buf, int size);
int WtoU8(std::u16string_view utf16, char* buf, int size);

// Number of UTF-16 units the text needs (after replacement of invalid bytes).
size_t U16Length(std::string_view utf8);

// Each byte is the code point of the same value (ISO 8859-1), so the result is always valid.
std::string Latin1toU8(std::string_view latin1);

// Decides whether a list file is UTF-8 or 8-bit text. Deliberately lax: a byte 0x80-0xDF
// starts a two-byte sequence, 0xE0-0xEF three bytes, 0xF0-0xF7 four bytes (stray
// continuation bytes are accepted as lead bytes); each following byte must be 10xxxxxx.
// A byte above 0xF7, a malformed continuation or a sequence cut by the end makes it false.
// The walk stops at the end of the view or at the first zero byte; empty text is UTF-8.
bool IsUTF8(std::string_view text);

// Largest length <= len at which `text` can be cut without splitting a UTF-8 sequence.
// Bytes that are not well-formed UTF-8 are treated as single characters.
size_t Utf8CutLength(std::string_view text, size_t len);

}  // namespace tvc
