// The data of the files a write test makes: a pattern that names the file and the place of
// every 8 bytes, so that a test file found on a disk later (or a misplaced block) can be told
// apart. Nothing reads it back during the test.
//
// Layout, in 8-byte little-endian units over the bytes of one chunk:
//   - a marker unit at the start of the chunk, at every 800th byte of it, and as its last whole
//     unit: the 16-bit marker (kTestMarkStart, kTestMarkMiddle, kTestMarkEnd) in the low bytes,
//     followed by the low 48 bits of the file's id;
//   - every other unit holds the file offset of the unit: its low 32 bits, and above them its
//     high 32 bits combined with 0x1a000000.
// A chunk shorter than 32 bytes is left as it is; bytes after its last whole unit too.
#pragma once

#include <cstdint>

namespace tvc {

inline constexpr uint16_t kTestMarkStart = 0x5354;   // "TS"
inline constexpr uint16_t kTestMarkMiddle = 0x4d54;  // "TM"
inline constexpr uint16_t kTestMarkEnd = 0x4554;     // "TE"
inline constexpr uint32_t kTestOffsetTag = 0x1a000000;

// Fills `len` bytes at `buf`, the data of file `fileId` from file offset `fileOff` on.
void FillTestPattern(char* buf, int64_t len, int64_t fileOff, uint64_t fileId);

}  // namespace tvc
