// The engine's job record and its enumerations: what the controller asks the copy engine to do.
#pragma once

#include <cstdint>

namespace tvc {

// Kind of job.
enum Mode : int32_t {
  MODE_COPY = 1,           // noexist_only, diff, update, force_copy
  MODE_EXIST_COPY = 2,     // exist_diff, exist_update
  MODE_SYNC = 4,           // sync, sync_update
  MODE_MOVE = 5,           // move, move_noexist
  MODE_DELETE = 7,         // delete
  MODE_VERIFY = 8,         // verify
  MODE_VERIFY_READ = 9,    // verify_read
  MODE_VERIFY_CHECK = 10,  // verify_check
  MODE_TEST = 11,          // test
};

// Whether a job of `mode` has a destination: deletion and the two verify-information modes
// work on the sources alone.
constexpr bool ModeNeedsDest(int32_t mode) {
  return mode != MODE_DELETE && mode != MODE_VERIFY_READ && mode != MODE_VERIFY_CHECK;
}

// Rule for a destination file that already exists.
enum OverWrite : int32_t {
  OW_NEVER = 1,   // never replace
  OW_DIFF = 2,    // replace when size or last-write time differ
  OW_NEWER = 3,   // replace when the source is newer
  OW_ALWAYS = 5,  // always replace
};

// CopyFlag bits of Info::flags.
inline constexpr uint64_t COPYFLAG_DELETE_BEFORE_WRITE = 0x1;  // unnamed bit: see the writer
inline constexpr uint64_t USE_OS_READ_CACHE = 0x2;
inline constexpr uint64_t USE_OS_WRITE_CACHE = 0x4;
inline constexpr uint64_t PRE_ESTIMATE = 0x8;
inline constexpr uint64_t SAMEDIR_RENAME = 0x10;
inline constexpr uint64_t SKIP_EMPTYDIR = 0x20;
inline constexpr uint64_t FIX_SAMEDISK = 0x40;
inline constexpr uint64_t FIX_DIFFDISK = 0x80;
inline constexpr uint64_t AUTOSLOW_IO = 0x100;
inline constexpr uint64_t WITH_ACL = 0x200;
inline constexpr uint64_t WITH_ALTSTREAM = 0x400;
inline constexpr uint64_t WIPE_DELETE = 0x800;
inline constexpr uint64_t WIPE_DELETE_NSA = 0x1000;
inline constexpr uint64_t WIPE_CRYPT_RANDOM = 0x2000;
inline constexpr uint64_t FOLLOW_REPARSE = 0x4000;
inline constexpr uint64_t COMPARE_CTIME = 0x8000;
inline constexpr uint64_t SERIAL_MOVE = 0x10000;
inline constexpr uint64_t SERIAL_VERIFY_MOVE = 0x20000;
inline constexpr uint64_t RESTORE_HARDLINK = 0x40000;
inline constexpr uint64_t RECREATE = 0x80000;
inline constexpr uint64_t DELDIR_WITH_FILTER = 0x100000;
inline constexpr uint64_t NO_REMOTE_OVL = 0x200000;
inline constexpr uint64_t NO_LARGE_FETCH = 0x400000;
inline constexpr uint64_t WRITESHARE_OPEN = 0x800000;
inline constexpr uint64_t FILE_LOG = 0x1000000;
inline constexpr uint64_t LISTING_ONLY = 0x2000000;
inline constexpr uint64_t REPORT_ACL_ERROR = 0x20000000;
inline constexpr uint64_t REPORT_STREAM_ERROR = 0x40000000;
inline constexpr uint64_t NO_SACL = 1ULL << 32;
inline constexpr uint64_t WRITE_TRUNCATE = 1ULL << 33;
inline constexpr uint64_t CASE_SENSITIVE = 1ULL << 34;
inline constexpr uint64_t DEL_SYNC_FIRST = 1ULL << 35;
inline constexpr uint64_t PREALLOC_NOLOCAL = 1ULL << 36;  // no pre-allocation on local volumes
inline constexpr uint64_t PREALLOC_NONET = 1ULL << 37;    // no pre-allocation on network volumes
inline constexpr uint64_t SDCARD_OVL = 1ULL << 38;
// Never clone a file's extents, even where the volume could: every copy gets blocks of its own
// (a second copy on the same disk that a damaged block of the first cannot take along).
inline constexpr uint64_t NO_CLONE = 1ULL << 39;
// A move copies and removes each source even where a rename within one file system could move
// it (TVC_MOVE=copy): the copy path, for comparisons and for the tests that exercise it.
inline constexpr uint64_t MOVE_BY_COPY = 1ULL << 40;

// VerifyFlag bits of Info::verifyFlags. The low byte selects the digest algorithm.
inline constexpr uint32_t VERIFY_MD5 = 0x1;
inline constexpr uint32_t VERIFY_SHA1 = 0x2;
inline constexpr uint32_t VERIFY_SHA256 = 0x4;
inline constexpr uint32_t VERIFY_SHA512 = 0x8;
inline constexpr uint32_t VERIFY_SHA3_256 = 0x10;
inline constexpr uint32_t VERIFY_XXHASH = 0x20;
inline constexpr uint32_t VERIFY_XXH3 = 0x40;
inline constexpr uint32_t VERIFY_SHA3_512 = 0x80;
inline constexpr uint32_t VERIFY_DIGEST_MASK = 0xff;
inline constexpr uint32_t VERIFY = 0x100;
inline constexpr uint32_t VERIFY_FULL = 0x200;
inline constexpr uint32_t DIGEST_ONLY = 0x400;
inline constexpr uint32_t VERIFY_REMOVE_1 = 0x1000;
inline constexpr uint32_t VERIFY_REMOVE_2 = 0x2000;
inline constexpr uint32_t VERIFY_REMOVE_3 = 0x4000;
inline constexpr uint32_t VERIFY_INFO = 0x10000;
inline constexpr uint32_t VERIFY_READ_INFO = 0x20000;
inline constexpr uint32_t VERIFY_CHECK_INFO = 0x40000;
inline constexpr uint32_t VERIFY_TIMESTAMP = 0x800000;
inline constexpr uint32_t VERIFY_RECOPY_SKIP = 0x1000000;

// The digest bit of the configuration's "hash_mode3" value (0 MD5, 1 SHA-1, 2 SHA-256,
// 3 SHA-512, 5 xxHash, 6 XXH3, 7 SHA3-256, 8 SHA3-512; anything else XXH3).
constexpr uint32_t VerifyDigestBit(int hashMode) {
  switch (hashMode) {
    case 0:
      return VERIFY_MD5;
    case 1:
      return VERIFY_SHA1;
    case 2:
      return VERIFY_SHA256;
    case 3:
      return VERIFY_SHA512;
    case 5:
      return VERIFY_XXHASH;
    case 7:
      return VERIFY_SHA3_256;
    case 8:
      return VERIFY_SHA3_512;
    default:
      return VERIFY_XXH3;
  }
}

// Fixed times of the engine (FILETIME scale).
inline constexpr int64_t kOldestWriteTime = 119600064000000000;       // 1980-01-01 00:00:00 UTC
inline constexpr int64_t kProvisionalWriteTime = 119600928000000000;  // 1980-01-02 00:00:00 UTC

// Receiver of the engine's notifications. Kind 0 (job ended) is posted: the call returns at
// once and the controller handles it later on its own thread. Kinds 1 (error question, `data`
// points at a ConfirmErrInfo) and 3 (listing buffer full) are sent: the calling engine thread
// waits until the controller has handled them on its thread and returns the answer.
class NotifyTarget {
 public:
  virtual ~NotifyTarget() = default;
  virtual void PostNotify(int kind) = 0;
  virtual void SendNotify(int kind, void* data) = 0;
};

inline constexpr int END_NOTIFY = 0;
inline constexpr int CONFIRM_NOTIFY = 1;
inline constexpr int LISTING_NOTIFY = 3;

// The job record: filled by the controller, copied whole by Tarvo::RegisterInfo.
struct Info {
  uint32_t ignoreErr = 0;  // bit 0: continue after errors without asking; bit 1: stop at the first
  int32_t mode = MODE_COPY;
  int32_t overWrite = OW_DIFF;
  uint64_t flags = 0;         // CopyFlag bits
  uint32_t verifyFlags = 0;   // VerifyFlag bits
  int32_t dlsvt = 0;          // daylight-saving tolerance: 0 none, 1 auto, 2 always
  int64_t timeDiffGrace = 0;  // time tolerance, 100-ns units
  uint32_t fileLogFlags = 0;
  uint32_t debugFlags = 0;  // 1 compare, 2 read I/O, 4 source listing, 8 destination listing
  uint32_t bufSize = 0;     // main buffer, bytes
  int32_t maxOpenFiles = 256;
  uint32_t maxOvlSize = 0;  // bytes of one overlapped I/O
  int32_t maxOvlNum = 8;    // overlapped I/Os in flight per handle
  uint32_t maxAttrSize = 0;
  uint32_t maxDirSize = 0;
  uint32_t maxMoveSize = 0;
  uint32_t maxDigestSize = 0;
  int32_t maxClusterSize = 16384;
  int32_t minClusterSize = 512;
  int64_t nbMinSizeNtfs = 64 * 1024;
  int64_t nbMinSizeFat = 128 * 1024;
  int32_t maxLinkHash = 300000;
  int64_t allowContFsize = 1073741824;
  NotifyTarget* notify = nullptr;  // receives the notifications (the window and message on Windows)
  uint32_t lcid = 0;
  int64_t fromDateFilter = 0;  // oldest last-write time accepted; 0 = no limit
  int64_t toDateFilter = 0;    // newest last-write time accepted; 0 = no limit
  int64_t minSizeFilter = -1;  // -1 = no limit
  int64_t maxSizeFilter = -1;  // -1 = no limit
  char driveMap[64] = {};
  char raidMap[32] = {};
  int32_t maxRunNum = 5;
  int32_t netDrvMode = 0;
  int32_t aclReset = 0;
  int32_t cpuAffinity = 0;    // 0 none, 1 reader and writer share a processor, 2 separate ones
  int32_t sameDirRename = 0;  // output of RegisterInfo
  // One part of a job split across machines ("--part=K/N", filter/part_share.h): only the
  // entries of share partIndex of partCount are worked on. 1 of 1 is the whole job.
  int32_t partIndex = 1;
  int32_t partCount = 1;
};

// The smallest file that is read or written without the system cache on a volume with the
// file-system flags `fsFlags` (platform/volume.h): smaller files cost more in device round
// trips than the cache they would spare. A network volume is never bypassed: its client's
// cache is what keeps it coherent.
int64_t NonBufferedMinSize(const Info& info, uint32_t fsFlags);

// The main buffer a job needs, in MiB: two full rounds of maxOvlNum I/Os of maxOvlSize, with
// a header allowance each. 0 when the job uses no main buffer (a listing run, or a delete
// without wiping). A buffer under this, under 512 KiB or over 1 GiB is refused.
constexpr int64_t MainBufferNeedMiB(const Info& info) {
  const bool listing = (info.flags & LISTING_ONLY) != 0;
  const bool plainDelete =
      info.mode == MODE_DELETE && !(info.flags & (WIPE_DELETE | WIPE_DELETE_NSA));
  if (listing || plainDelete) return 0;
  return (2 * (static_cast<int64_t>(info.maxOvlSize) + 16384) * info.maxOvlNum + (1 << 20) - 1) >>
         20;
}
constexpr bool MainBufferFits(const Info& info) {
  const int64_t need = MainBufferNeedMiB(info);
  return need == 0 || (static_cast<int64_t>(info.bufSize) >= need * (1 << 20) &&
                       info.bufSize >= 0x80000 && info.bufSize <= 0x40000000u);
}

}  // namespace tvc
