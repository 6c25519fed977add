// Source list files ("--srcfile=" and "--srcfile_w="): one source path per line.
#pragma once

#include <string>

#include "path/path_array.h"

namespace tvc::cmdline {

// Reads the list file `fileName` (relative names are resolved against the current directory)
// and adds every line to `target` (CR and LF both end lines; empty lines vanish, trailing
// blanks are removed, double quotes group and are removed). Paths are added as written, not
// made absolute. `target` removes duplicates, keeping the first position.
//
// utf16 == false: UTF-8 (a leading byte-order mark EF BB BF is skipped); text that is not
// UTF-8 by the lax test of IsUTF8 is read as Latin-1 (each byte one character).
// utf16 == true: UTF-16 little-endian, with or without the byte-order mark FF FE.
// The text ends at the first zero character.
//
// Returns true when the file was read and at least one new path was added. A missing or
// unreadable file, an empty one and one that adds nothing new all give false.
bool ReadSourceList(const std::string& fileName, PathArray* target, bool utf16);

// The text of a list file's bytes as UTF-8 (the decoding rules above, without splitting).
std::string DecodeSourceList(const std::string& bytes, bool utf16);

}  // namespace tvc::cmdline
