// FileDigester: the digest of one whole file, read from the device (direct I/O where the volume
// allows it, otherwise after its cached pages were dropped), with several reads in flight. Used
// where a file is checked on its own: the tree comparison of the verify command and the check
// of stored verification records.
//
// Threads: one FileDigester is used by one thread at a time; its I/O ring is made on first use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "engine/reread.h"
#include "engine/speed_control.h"

namespace tvc {

class Tarvo;

class FileDigester {
 public:
  explicit FileDigester(Tarvo* engine);
  ~FileDigester();
  FileDigester(const FileDigester&) = delete;
  FileDigester& operator=(const FileDigester&) = delete;

  // Computes the `type` digest of the file at `path`, which must still have `size` bytes (a
  // link copied as such: `isLink`, the digest of no data), into out[GetDigestSize(type)]. False
  // when it cannot be read (nothing is reported) or the job aborts. *bytes gets the bytes read.
  bool Digest(const std::string& path, int64_t size, bool isLink, DigestType type, uint8_t* out,
              int64_t* bytes = nullptr);
  // Gives the buffers and the I/O ring back (between jobs).
  void Release();

 private:
  class InlineSink;
  bool Prepare();

  Tarvo* const engine_;
  SpeedRecord speed_;
  std::unique_ptr<platform::AsyncIo> io_;
  std::unique_ptr<InlineSink> sink_;
  TDigest ctx_;
  ReReadParams params_;
};

}  // namespace tvc
