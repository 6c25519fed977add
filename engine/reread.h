// ReReader: reads files back for verification, from the device rather than from the system
// cache, and hands their bytes on in blocks, in file order.
//
// A batch of files is read with several reads in flight, across files as well as within a
// large one, so that a tree of small files is not read one latency at a time. Each file is
// opened for direct I/O (aligned reads bypass the page cache; the kernel writes back dirty
// pages of the range first); where the volume refuses direct I/O, the file's cached pages are
// written back and dropped before a buffered read, and its blocks say so. Every file ends in
// exactly one final block: kLast (after its data blocks), kNotWritten, or kReadError.
//
// Threads: one ReReader is used by one thread (the writer for destinations, the reader for
// sources, either one for a single file in the verify modes), with an AsyncIo of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/speed_control.h"
#include "engine/verify_types.h"
#include "platform/async_io.h"
#include "platform/file.h"
#include "platform/status.h"

namespace tvc {

class Tarvo;

// Where the blocks go and where their buffers come from.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // A buffer of the sink's buffer size, aligned for direct I/O. With `wait` false, null when
  // none is free now; with `wait` true, null only when the job aborts.
  virtual char* AcquireBuffer(bool wait) = 0;
  // A buffer that carries no block (a failed read).
  virtual void ReturnBuffer(char* buf) = 0;
  // Takes one block in file order (with its buffer).
  virtual void Deliver(CalcBlock block) = 0;
};

struct ReReadParams {
  // The context of the messages: "dst_digest" or "src_digest" ("OpenFile(dst_digest)").
  const char* side = "dst_digest";
  bool report = true;      // failures are reported and counted as errors by the caller
  bool countBytes = true;  // bytes read are counted as verified bytes (verifyTrans)
  bool directIo = true;    // the volume accepts direct I/O
  // Without direct I/O, the file's cached pages are written back and dropped before it is
  // read, so that the read goes to the device (off only when the job reads through the cache).
  bool evict = true;
  int64_t sector = 4096;    // alignment of direct reads
  int64_t chunk = 1 << 20;  // largest single read, a multiple of `sector`
  unsigned depth = 8;       // reads in flight
  int maxOvlNum = 8;        // for the split of middle-sized files (engine/ring_plan.h)
};

class ReReader {
 public:
  // `io` and `speed` belong to the calling thread; `sink` buffers must be `chunk` bytes.
  ReReader(Tarvo* engine, platform::AsyncIo* io, SpeedRecord* speed, const ReReadParams& params,
           BlockSink* sink);
  ~ReReader();
  ReReader(const ReReader&) = delete;
  ReReader& operator=(const ReReader&) = delete;

  // Reads every object back, in order (an object of kEnd becomes a kEnd block). False when
  // the job aborts; the blocks of the files not finished are then missing.
  bool Run(const std::vector<DigestObjPtr>& objs);
  // Bytes read so far.
  int64_t bytesRead() const { return bytesRead_; }

 private:
  struct FileState;
  struct Entry;

  bool StartObject(const DigestObjPtr& obj);
  bool OpenForReread(FileState* f);
  void FailFile(FileState* f, const char* what, const Status& cause, bool onCompletion = false);
  bool IssueRead(FileState* f);
  bool Reap(bool block);
  bool DeliverReady();
  void FinishEntry(Entry* e);
  void Abandon();
  bool Aborted() const;

  Tarvo* const engine_;
  platform::AsyncIo* const io_;
  SpeedRecord* const speed_;
  const ReReadParams p_;
  BlockSink* const sink_;

  std::deque<std::unique_ptr<Entry>> out_;  // blocks in file order, reads among them
  std::shared_ptr<FileState> cur_;          // the file whose reads are being issued
  unsigned inFlight_ = 0;
  uint64_t nextTag_ = 1;
  int64_t bytesRead_ = 0;
};

}  // namespace tvc
