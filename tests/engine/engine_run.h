// Runs one copy job through the whole engine (reader, open workers, writer) without the
// controller, on the Env a test chooses, and collects what a user would see of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/env.h"
#include "engine/tarvo.h"
#include "engine/verify_types.h"

namespace tvc::testing {

struct CopyJob {
  int32_t mode = MODE_COPY;  // MODE_TEST: `src` is the test plan
  int overWrite = OW_DIFF;
  uint64_t flags = 0;         // CopyFlag bits; FILE_LOG is always added
  bool writeTruncate = true;  // WRITE_TRUNCATE: a direct file's tail rounded up, then cut
  uint32_t bufSize = 16 << 20;
  uint32_t maxOvlSize = 1 << 20;
  int32_t maxOvlNum = 4;
  int64_t allowContFsize = 1073741824;
  uint32_t waitLv = 0;  // speed level set before the start
  bool lowIo = false;
  uint32_t verifyFlags = 0;  // VerifyFlag bits (verification, digest, action on a bad copy)
  // Told the outcome of every verified file (engine/verify_types.h); null: nobody.
  VerifyOutcomeSink* verifySink = nullptr;
  std::vector<std::string> moreSources;  // sources after the first one
  // Called on the test's thread once the engine runs (to suspend, abort, ...).
  std::function<void(Tarvo&)> whileRunning;
  std::vector<std::string> include, exclude;  // filter patterns
  // Last changes to the job record before it is registered (date or size limits, ...).
  std::function<void(Info&)> editInfo;
};

struct CopyResult {
  bool registered = false;
  bool started = false;
  std::string errors;  // the error text
  std::string listing;
  TransInfo ti;
};

// Registers, starts and waits (60 s at most) for the job, then ends the engine. `env` null is
// the default environment.
CopyResult RunCopy(const std::string& src, const std::string& dst, const CopyJob& job,
                   Env* env = nullptr);

struct DeleteJob {
  uint64_t flags = 0;  // CopyFlag bits (WIPE_DELETE, WIPE_DELETE_NSA, LISTING_ONLY, ...);
                       // FILE_LOG is always added
  uint32_t bufSize = 16 << 20;
  uint32_t maxOvlSize = 1 << 20;
  int32_t maxOvlNum = 4;
  int64_t nbMinSize = 64 * 1024;  // smallest file a wipe overwrites without the page cache
  std::vector<std::string> include, exclude;  // filter patterns
  uint32_t waitLv = 0;                        // speed level set before the start
  // Called on the test's thread once the engine runs (to suspend, abort, ...).
  std::function<void(Tarvo&)> whileRunning;
};

// Runs one delete job of `sources` like RunCopy runs a copy.
CopyResult RunDelete(const std::vector<std::string>& sources, const DeleteJob& job,
                     Env* env = nullptr);

// The error text as one line per error, for messages of failed expectations.
inline std::string Lines(const CopyResult& r) {
  return r.errors.empty() ? "(no errors)" : r.errors;
}

}  // namespace tvc::testing
