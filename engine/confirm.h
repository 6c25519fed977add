// The engine's error report and per-file records: flags, the question to the controller and
// its answer, the record kinds.
#pragma once

#include <cstdint>
#include <string>

namespace tvc {

// ConfirmErr flags.
inline constexpr uint32_t CEF_STOP = 0x1;         // fatal: the job aborts
inline constexpr uint32_t CEF_NOAPI = 0x2;        // no system error text
inline constexpr uint32_t CEF_DATACHANGED = 0x4;  // "(file is modified)"

// The controller's answer to an error question, and what ConfirmErr returns.
enum class ConfirmAnswer {
  kAbort = 0,      // stop the job
  kIgnoreAll = 1,  // continue, and do not ask again in this job
  kContinue = 2,   // continue
};

// The question a worker asks the controller (notification kind 1). The controller writes its
// answer into `result`.
struct ConfirmErrInfo {
  std::string message;
  bool canContinue = true;
  std::string path;
  int errorCode = 0;
  ConfirmAnswer result = ConfirmAnswer::kContinue;
};

// Per-file record kinds (FileLog).
inline constexpr uint32_t FL_FILE = 0x1;
inline constexpr uint32_t FL_DIR = 0x2;
inline constexpr uint32_t FL_HARDLINK = 0x4;
inline constexpr uint32_t FL_REPARSE = 0x8;
inline constexpr uint32_t FL_CASECHANGE = 0x10;
inline constexpr uint32_t FL_DELETE = 0x20;
inline constexpr uint32_t FL_VERIFYERR = 0x10000;
inline constexpr uint32_t FL_ERRMSG = 0x20000;
inline constexpr uint32_t FL_NOTE = 0x40000;
inline constexpr uint32_t FL_LISTING = 0x80000;
inline constexpr uint32_t FL_DIGEST_UPPER = 0x100000;
inline constexpr uint32_t FL_VERIFYOK = 0x200000;
inline constexpr uint32_t FL_SKIP = 0x400000;
// A wipe left the data of a deleted file as it was: other hard links still hold it.
inline constexpr uint32_t FL_NOT_OVERWRITTEN = 0x800000;
// A listing run: the entry would be moved by renaming it, not by a copy.
inline constexpr uint32_t FL_RENAME = 0x1000000;

}  // namespace tvc
