// The records of the verification pipeline: the files waiting to be read back (DigestObj), the
// blocks of data read back (CalcBlock), the digests of the re-read sources (SrcResult), and the
// outcome of one file's verification (VerifyOutcome), which the move command acts on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "digest/digest_type.h"

namespace tvc {

// What happened to a file handed to verification, as the writer saw it.
enum class ObjState : uint8_t {
  kVerify = 0,       // written (or kept, REQ_REVERIFY): read it back and compare
  kWriteFailed = 1,  // writing failed: nothing to read back, not a verification failure
  kLink = 2,         // a symbolic link copied as such: no content to compare
  kEnd = 3,          // end of the job (source objects only)
};

// One file waiting for its re-read: a destination file (the writer's list) or, with full
// verification, a source file (the reader's list). Shared by the blocks read from it.
struct DigestObj {
  uint64_t fileId = 0;
  int64_t fileSize = 0;   // the size written (0 for a link)
  int64_t lastWrite = 0;  // the source's last-write time (what the copy gets once verified)
  int64_t lastAccess = -1;
  ObjState state = ObjState::kVerify;
  bool expectedValid = false;  // conventional verification: the digest taken while reading
  uint8_t expected[kMaxDigestSize] = {};
  std::string path;
};
using DigestObjPtr = std::shared_ptr<const DigestObj>;

// The bytes a DigestObj occupies in its list; the lists are limited by the job's
// maxDigestSize.
inline size_t DigestObjCost(const DigestObj& o) {
  return sizeof(DigestObj) + o.path.size();
}

enum class BlockState : uint8_t {
  kData = 1,        // data of a file, more blocks follow
  kLast = 2,        // the last block of a file (an empty file has one of length 0)
  kNotWritten = 3,  // the file was not written: nothing was read
  kReadError = 4,   // the file could not be read back (reported by the re-reader)
  kEnd = 6,         // end of the job
};

// Error bits of a verdict: a side could not be read back or hashed.
inline constexpr uint32_t VERR_SRC = 0x1;
inline constexpr uint32_t VERR_DST = 0x2;

// One block read back, in file order. Blocks of one file are consecutive; a kReadError block
// may follow data blocks of its file, which are then void.
struct CalcBlock {
  BlockState state = BlockState::kEnd;
  DigestObjPtr obj;      // null for kEnd
  char* data = nullptr;  // owned by the block queue's pool; null without data
  size_t len = 0;
  bool buffered = false;  // read through the system cache (the volume refused direct I/O)
};

// The digest of a re-read source (full verification), in the order the sources were read.
struct SrcResult {
  uint64_t fileId = 0;
  bool error = true;  // the source could not be read back, or its digest not computed
  uint8_t digest[kMaxDigestSize] = {};
};

// The outcome of one file's verification. The move command deletes a source only after
// kVerified.
enum class VerifyOutcome {
  kVerified,        // the copy's digest equals the expected one
  kMismatch,        // the digests differ: the copy is bad (the mismatch action ran)
  kCouldNotVerify,  // a side could not be read back or hashed: the copy is not proven
  kNotWritten,      // the file was not written: nothing to verify
};

// Told the outcome of every file the writer handed to verification, on the verify thread, in
// the order the files were written. Set on the engine before Start (Tarvo::SetVerifySink).
class VerifyOutcomeSink {
 public:
  virtual ~VerifyOutcomeSink() = default;
  virtual void OnVerifyOutcome(uint64_t fileId, const std::string& dstPath,
                               VerifyOutcome outcome) = 0;
};

}  // namespace tvc
