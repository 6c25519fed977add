// Verifier: proves every copied file by digest, beside the copy.
//
//   reader --requests--> [digest thread: source digest while reading] --> writer
//   writer --written files--> dst list --re-read in batches--> dst blocks --> verify thread
//   reader --sent files (full)--> src list --re-read when waiting--> src blocks --> digest
//          thread --> src results --> verify thread
//
// Conventional verification (VERIFY): the digest thread hashes each file's data as the reader
// read it, on its way to the writer; the writer hands every finished file to the destination
// list; when the list is full, and at the end of the job, the writer reads the whole list back
// from the device (several reads in flight, across files) while the verify thread hashes the
// blocks and compares. So a disk alternates between long write phases and long read phases.
// Full verification (VERIFY_FULL) reads the sources back too, on the reader thread while it
// would otherwise wait for the writer, and compares the two re-read digests. DIGEST_ONLY only
// records the source digest in the per-file log.
//
// The verify thread decides each file's outcome (VerifyOutcome): the per-file record, the
// counters (verifyFiles, verifyTrans; rErrFiles for a bad or unproven copy), the verification
// record kept with the file (--verifyinfo), the real last-write time of a copy that carried the
// provisional time, the action on a bad copy, and the outcome sink (the move command).
//
// Threads: StartJob, StartThreads, SetSink on the controller's thread before the job runs;
// HandOff, FlushDst, FlushWanted on the writer thread; AddSource, AddSourceEnd and
// RunSourceRereads on the reader thread; JoinThreads by the thread that ends the job.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "engine/block_queue.h"
#include "engine/file_stat.h"
#include "engine/reread.h"
#include "engine/speed_control.h"
#include "engine/verify_types.h"
#include "platform/async_io.h"
#include "platform/thread.h"
#include "support/mutex.h"

namespace tvc {

class Tarvo;
class ReqRing;

// The digest algorithm that the low byte of verifyFlags selects (XXHASH for any value that is
// not one of the eight bits).
DigestType JobDigestType(uint32_t verifyFlags);

class Verifier {
 public:
  Verifier(Tarvo* engine, ReqRing* ring);
  ~Verifier();
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;

  // ---- Controller thread.

  // Prepares the job's pipeline after RegisterInfo: which threads run, the digest algorithm,
  // the block pools. False with the reason reported ("Can't intialize hash", "Can't alloc
  // memory(...)").
  bool StartJob();
  // Starts the digest thread and the verify thread as the job needs them.
  Status StartThreads();
  // Waits for the two threads to end (the end of the job, or an abort).
  void JoinThreads();
  // Releases the pools (after every thread ended).
  void EndJob();
  void WakeAll();
  void SetSink(VerifyOutcomeSink* sink) { sink_ = sink; }

  // What the job does (fixed by StartJob).
  bool verifying() const { return verifying_; }  // VERIFY or VERIFY_FULL, executed
  bool full() const { return full_; }            // VERIFY_FULL
  bool hashing() const { return hashing_; }      // the digest thread hashes ring requests
  DigestType digestType() const { return type_; }

  // ---- Writer thread.

  // Hands a finished file to verification: `st` as written, at `dstPath`, in `state`. False
  // when the job stops meanwhile.
  bool HandOff(const FileStat& st, const std::string& dstPath, ObjState state, SpeedRecord* speed);
  enum class Flush { kCheck, kDrain, kFinal };
  // Reads the destination list back (kCheck: only when it holds files; kDrain: and waits until
  // every block was judged; kFinal: the end of the job, after which the verify thread ends).
  bool FlushDst(Flush mode, SpeedRecord* speed, bool sameDisk);
  // Whether another thread asked for the destination list to be read back now (the move
  // command, which deletes a source only once its copy is proven).
  bool FlushWanted() const { return flushWanted_.load(std::memory_order_relaxed); }
  // Any thread: asks the writer to read its list back at its next request.
  void RequestFlush() { flushWanted_.store(true, std::memory_order_relaxed); }

  // ---- Reader thread (full verification).

  // A file the reader has sent to the writer (its first request was queued), at `srcPath`.
  void AddSource(const FileStat& st, const std::string& srcPath, ObjState state, int64_t srcSector);
  // The reader has sent everything: the source list ends here.
  void AddSourceEnd();
  // Reads the source list back (the reader's work while it waits for the writer).
  void RunSourceRereads();

 private:
  class QueueSink;
  class ResultList;

  // Threads (digest_thread.cpp, verify_thread.cpp).
  void DigestThreadBody();
  void HashRequests();
  void HashSourceBlocks();
  void VerifyThreadBody();
  // One file as the verify thread sees it once its last block arrived.
  struct Verdict {
    DigestObjPtr obj;
    BlockState state = BlockState::kLast;  // kLast: verified; kReadError: bad or unproven
    uint32_t errBits = 0;                  // VERR_SRC, VERR_DST: a side could not be read
    bool buffered = false;                 // the copy was read back through the cache
    uint8_t expected[kMaxDigestSize] = {};
    uint8_t found[kMaxDigestSize] = {};
  };
  bool Judge(Verdict* v);
  // Outcomes (verify_action.cpp).
  void ActOnVerdict(const Verdict& v);
  void RestoreTimestamp(const DigestObj& o);
  void VerifyErrAction(const Verdict& v);
  void WriteVerifyInfo(const Verdict& v);
  void ReportInfoFailureOnce(const std::string& path, const Status& cause);

  // Writes the destination volume back before a large batch is read back (writer thread).
  void WriteBackBeforeRereads();
  ReReadParams DstParams() const;
  ReReadParams SrcParams() const;
  bool Aborted() const;

  Tarvo* const engine_;
  ReqRing* const ring_;
  VerifyOutcomeSink* sink_ = nullptr;  // set by the controller before the job starts

  // The job (written by StartJob before the threads start, read-only afterwards).
  bool verifying_ = false, full_ = false, hashing_ = false, digestThread_ = false;
  DigestType type_ = DigestType::NONE;
  int64_t chunk_ = 1 << 20;
  unsigned depth_ = 8;
  size_t listLimit_ = 16 << 20;

  // Destination list: the writer thread only.
  std::vector<DigestObjPtr> dstObjs_;
  size_t dstObjBytes_ = 0;
  std::unique_ptr<platform::AsyncIo> dstIo_;
  // The destination volume is written back before a batch is read back (false once the
  // system said it cannot).
  bool writeBackVolume_ = false;
  // Source list: the reader thread only.
  std::vector<DigestObjPtr> srcObjs_;
  size_t srcObjBytes_ = 0;
  std::unique_ptr<platform::AsyncIo> srcIo_;
  SpeedRecord srcSpeed_;
  int64_t srcSector_ = 4096;

  std::atomic<bool> flushWanted_{false};

  BlockQueue dstQueue_;                  // writer -> verify thread
  BlockQueue srcQueue_;                  // reader -> digest thread
  std::unique_ptr<ResultList> results_;  // digest thread -> verify thread

  // Reports of the verification record made once per job (the verify thread only).
  std::set<int> infoFailuresReported_;

  platform::Thread digestThread_t_, verifyThread_t_;
};

}  // namespace tvc
