// Tarvo: the copy engine. One object performs one job at a time: it lists the sources on a
// reader thread, decides per file what to do, reads file contents with several aligned reads in
// flight into one large ring buffer, and lets a writer thread write the same bytes to the
// destination, so that reading one disk overlaps writing another.
//
// Calling order, all on the controller's thread: RegisterInfo -> Start -> any number of
// GetTransInfo, Suspend/Resume, SetWaitLv, at most one Aborting -> the end notification ->
// GetTransInfo -> End. Errors during a job never fail these operations: they are counted in
// the statistics and reported through the error text.
//
// What owns what (docs/engine.md draws it): Tarvo owns the job record, the destination root,
// the counters, the error text and the listing buffer, and wires three parts together:
//   ReqRing  the main ring buffer with its queues, lock and hand-over (engine/req_ring.h);
//   Reader   traversal, decisions, the open workers and reading (engine/reader.h), run on the
//            reader thread;
//   Writer   directories and files at the destination (engine/writer.h), run on the writer
//            thread.
// In the test write mode a TestThread (engine/test_thread.h) takes the reader's place.
// Everything the engine asks of the operating system goes through the Env given at
// construction (engine/env.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive_mng.h"
#include "engine/clone_handoff.h"
#include "engine/confirm.h"
#include "engine/counters.h"
#include "engine/durable_names.h"
#include "engine/env.h"
#include "engine/ext_job.h"
#include "engine/file_record.h"
#include "engine/file_stat.h"
#include "engine/info.h"
#include "engine/link_job.h"
#include "engine/move_list.h"
#include "engine/speed_control.h"
#include "engine/trans_info.h"
#include "filter/path_filter.h"
#include "path/path_array.h"
#include "platform/thread.h"
#include "platform/volume.h"
#include "share/share_info.h"
#include "support/mutex.h"

namespace tvc {

class ReqRing;
class Reader;
class Writer;
class Verifier;
class VerifyOutcomeSink;
class Deleter;
class TestThread;

// Identity of a directory (device and inode), once known.
struct DirIdentity {
  bool known = false;
  uint64_t dev = 0, ino = 0;
};

// The destination of the job as RegisterInfo found it. Written by the controller before Start
// and only read while the threads run, so it needs no lock.
struct DstRoot {
  std::string base;  // absolute, with a trailing '/'
  bool exists = false;
  DirIdentity id;  // of `base` when it exists
  platform::VolumeInfo vol;
  uint32_t fsFlags = 0;  // vol.fsFlags and the drive grouping's SSD/WebDAV bits
  int64_t sectorSize = 4096;
  int64_t cluster = 4096;
  int64_t nbMinSize = 0;       // smallest file written without the page cache
  bool directIo = false;       // the volume accepts non-buffered I/O
  bool copyDirItself = false;  // a source directory itself (not only its contents) is copied
};

class Tarvo {
 public:
  explicit Tarvo(Env* env = Env::Default());
  ~Tarvo();
  Tarvo(const Tarvo&) = delete;
  Tarvo& operator=(const Tarvo&) = delete;

  // ---- The controller's operations (controller thread only).

  // Takes over a job: copies `info`, checks it, resolves the paths and queries the volumes.
  // `include` and `exclude` (may be null) are the filter's pattern lists; the date and size
  // limits come with `info`. Writes info->sameDirRename back. False when the job cannot run;
  // the reason is in the error text.
  bool RegisterInfo(const std::vector<std::string>& sources,
                    const std::vector<std::string>& destinations, Info* info,
                    const PathArray* include = nullptr, const PathArray* exclude = nullptr);
  // Allocates the buffers and starts the threads of the job. Fills *ti when given.
  bool Start(TransInfo* ti);
  bool Suspend();
  bool Resume();
  // Stops the job: every thread unwinds at its next test; the job then ends normally. Also
  // called by the engine's own threads through ConfirmErr.
  void Aborting(bool automatic) EXCLUDES(errMu_, listMu_);
  // Waits for every thread and releases everything of the job.
  bool End();
  bool GetTransInfo(TransInfo* ti, bool fullInfo) EXCLUDES(curPathMu_);
  // True while the reader or the writer thread exists.
  bool IsStarting() const;
  // Speed control published by the controller: 0 full speed, kWaitLvHold holds, other values
  // are percentages of waiting. lowIo puts the reader and the writer into the idle I/O class.
  void SetWaitLv(uint32_t waitLv, bool lowIo);
  // Who is told the outcome of each verified file (engine/verify_types.h), on the verify
  // thread; null: nobody. Before Start.
  void SetVerifySink(VerifyOutcomeSink* sink);

  // The error text of the job (lines ending in CR LF). Appends the bytes from `from` on to
  // *out and returns the text's whole size; safe while the job runs.
  size_t CopyErrorText(size_t from, std::string* out) const EXCLUDES(errMu_);
  void ClearErrorText() EXCLUDES(errMu_);
  // Moves the per-file records collected so far (lines ending in CR LF) to *out; safe while the
  // job runs (the controller calls it from its timer and on the listing notification).
  void TakeListing(std::string* out) EXCLUDES(listMu_);
  size_t ListingSize() const EXCLUDES(listMu_);

  // Asks the run table shared by all instances whether this job may run now (its drives are
  // not used by another running instance and the limit is not reached).
  bool RegisterProc(int cpuCount, int maxRun, int force, ShareStat* stat = nullptr);
  // Whether the run table can be used at all (after RegisterInfo); when not, RegisterProc
  // always refuses, and `runTableProblem` says why.
  bool runTableAvailable() const { return share_.available(); }
  const std::string& runTableProblem() const { return share_.unavailableReason(); }
  // Gives back this job's place in the run table, running or waiting (End does it too).
  void ReleaseRunSlot();
  uint64_t driveMask() const { return srcDriveMask_; }

  bool IsAbort() const { return abortFlag_.load(std::memory_order_relaxed); }
  const Info& info() const { return info_; }
  // The abort flag itself, for the parts that wait on their own (ring, open workers).
  const std::atomic<bool>* abortFlag() const { return &abortFlag_; }
  // The verification pipeline (engine/verifier.h).
  Verifier* verifier() const { return verifier_.get(); }
  // The removal of files and trees (engine/deleter.h), for the threads that delete.
  Deleter* deleter() const { return deleter_.get(); }
  // The job's include/exclude patterns and date/size limits. Read-only while the job runs
  // (FilterCheck is const; RegisterRegFilter and Record lock).
  PathFilter& filter() { return filter_; }

  // ---- Services for the engine's own threads (reader, open workers, writer); any thread.

  Env* env() const { return env_; }
  const DstRoot& dst() const { return dst_; }
  // The one error report of the engine: composes "message(detail)(system text code) : path"
  // from `cause` (its code, when it failed), appends it to the error text and the listing,
  // and asks the controller unless the job's policy answers. Returns kAbort when the job is
  // (now) stopping. `cause` is ignored with CEF_NOAPI.
  ConfirmAnswer ConfirmErr(const char* message, const std::string* path, uint32_t flags,
                           const Status& cause = Status::Ok()) EXCLUDES(errMu_, listMu_);
  ConfirmAnswer ConfirmErr(const std::string& message, const std::string* path, uint32_t flags,
                           const Status& cause = Status::Ok()) EXCLUDES(errMu_, listMu_) {
    return ConfirmErr(message.c_str(), path, flags, cause);
  }
  // An error counted while the job is stopping, which nobody is asked about any more: its line
  // goes into the error text and the listing all the same, so that every counted error is
  // named (ConfirmErr records nothing once the job stops).
  void RecordStoppedErr(const char* message, const std::string* path) EXCLUDES(errMu_, listMu_);
  // How many error lines ConfirmErr and RecordStoppedErr recorded on the calling thread: a
  // thread tells by it whether a failure of its own was already named.
  static uint64_t ErrLinesOfThisThread();
  // The line ConfirmErr composes: "message(detail)(system text code) : path".
  static std::string ErrorLine(const char* message, const std::string* path, uint32_t flags,
                               const Status& cause = Status::Ok());
  // Appends one line to the error text (a note, not an error); false when the text is full.
  bool WriteErrLog(const std::string& text) EXCLUDES(errMu_);
  // Appends one per-file record to the listing buffer (kinds FL_*, see FormatFileRecord);
  // false when not recorded. In a listing run of verify_read or verify_check only records with
  // FL_LISTING are kept.
  bool FileLog(const std::string& path, uint32_t kind, int64_t lastWrite, int64_t fileSize,
               const RecordDigest* digest = nullptr, std::string_view note = {}) EXCLUDES(listMu_);
  // Appends a line (with its CR LF) to the listing buffer as it is: the display lines of
  // verify_read and verify_check. False when not recorded.
  bool ListLine(const std::string& line) EXCLUDES(listMu_);
  // A debug trace line (TVC_TRACE=1).
  void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // The counter block of the current phase (estimate or execution).
  Counters& counters() { return *cur_.load(std::memory_order_relaxed); }
  // Speed control, suspension and background I/O for the calling thread, whose own record is
  // `rec`: waits as long as the controller's level asks (see speed_control.h). Every worker
  // calls it inside its loops.
  void SpeedWait(SpeedRecord* rec);
  // The controller's speed level (0: full speed), read by the loops that size their I/O.
  const std::atomic<uint32_t>* waitLevel() const { return &waitLv_; }
  // The writer's current destination path, shown by GetTransInfo(fullInfo).
  void SetCurPath(const std::string& path) EXCLUDES(curPathMu_);
  // Phase of the job: the estimate pass (counts only), the deletion pass of a sync.
  bool preSearch() const { return preSearch_.load(); }
  bool delPhase() const { return delPhase_.load(); }
  // Destination changes are carried out (not listing-only, not the estimate pass).
  bool writeEnabled() const { return writeEnabled_.load(); }
  bool fileLogEnabled() const { return fileLogEnabled_; }
  bool listingOnly() const { return listingOnly_; }
  // The reader ends the estimate pass and starts executing (or the deletion pass of a sync).
  void EnterNextPhase();
  // Processors the run table assigned: the reader's, and the writer's for a source on another
  // disk than the destination (-1: no pinning).
  int readerCpu() const { return share_.cpu[0]; }
  int writerCpu(bool sameDisk) const {
    return (!sameDisk && share_.cpu[1] >= 0) ? share_.cpu[1] : share_.cpu[0];
  }
  // Drive grouping, for the reader preparing a later source. Controller thread until Start,
  // then the reader thread only (the drive manager is not thread-safe).
  bool IsSameDrive(const std::string& srcPath);
  uint32_t DriveAttrFlags(const std::string& path);
  // Test write mode, for the writer (fixed while the threads run): files are unlinked before
  // they are closed, and chunks may be written from one fixed buffer (null: the request's data).
  bool testDeleteOnClose() const;
  const char* testFixedBuf() const;
  // Move jobs (move.cpp). The reader lists each source in reading order; the writer (and the
  // reader, for a file it could not read) says how its copy ended; the reader removes the
  // sources whose copies are good. See engine/move_list.h.
  bool moveMode() const { return info_.mode == MODE_MOVE; }
  void AddMoveEntry(MoveList::Entry e);
  void SetMoveState(uint64_t fileId, bool ok);
  void SetMoveCopied(uint64_t fileId, int64_t size, int64_t lastWriteTime) {
    moveList_.SetCopied(fileId, size, lastWriteTime);
  }
  // Removes the sources of the decided entries at the head of the list. With `final` (every
  // other thread of the job has ended) everything left is decided. Reader thread.
  void ProcessMoveList(bool final);
  void MakeCopiesDurable(std::vector<MoveList::Entry>* batch);
  // Entries were renamed from the source directory `src` into the destination directory `dst`
  // (shown as `srcShown`, `dstShown`): syncs both, and the directories the job made above
  // `dst`. A failure is reported and counted (the entries are in one of the two places all the
  // same). Reader thread.
  void MakeRenamesDurable(const platform::Dir& src, const platform::Dir& dst,
                          const std::string& srcShown, const std::string& dstShown);
  size_t moveListSize() const { return moveList_.size(); }
  // A directory the writer made: before a moved source goes, the directory holding it is
  // synced (engine/durable_names.h). Writer thread.
  void NoteMadeDir(const std::string& path) {
    if (moveMode() && writeEnabled()) durable_.NoteMadeDir(path);
  }
  // Extended data of the job (ACLs, attributes, streams) and its fidelity report
  // (engine/ext_job.h); set up by RegisterInfo, then read by every thread.
  ExtJob& ext() { return ext_; }
  // Hard-link restoration (--linkdest, engine/link_job.h); set up by RegisterInfo.
  LinkJob& links() { return links_; }
  // Extent cloning of the job (engine/clone_handoff.h); reset by Start.
  CloneHandoff& clones() { return clones_; }

 private:
  // Setup (tarvo_setup.cpp).
  bool CheckJob(const std::vector<std::string>& sources,
                const std::vector<std::string>& destinations);
  bool InitDstPath(const std::string& dst);
  bool InitNoDstPath(const std::string& firstSource);
  bool InitFilter(const PathArray* include, const PathArray* exclude);
  bool AllocMainBuffer();
  void FreeMainBuffer();
  void ResetJobState();
  // Deletion (delete_thread.cpp).
  bool InitDeleteJob(const std::vector<std::string>& sources);
  bool StartDeleteJob();
  void RunDeleteThread();
  bool DeleteAfterMove(const MoveList::Entry& e);
  bool testMode() const { return info_.mode == MODE_TEST; }
  // Threads (tarvo.cpp).
  bool StartThreads();
  void RunReaderThread();
  void RunWriterThread();
  void CloseWorkThreads();
  // Error answers (confirm_err.cpp).
  ConfirmAnswer AskController(const std::string& line, const std::string* path, int err,
                              bool fatal);

  Env* const env_;

  // The job: written by the controller in RegisterInfo and Start, only read while the
  // threads run.
  Info info_{};
  std::vector<std::string> srcList_;
  DstRoot dst_;
  bool estimate_ = false, listingOnly_ = false, fileLogEnabled_ = false;
  uint64_t srcDriveMask_ = 0;

  // Run table and drive grouping (controller thread; the drive manager passes to the reader
  // while the job runs, see IsSameDrive).
  ShareInfo share_;
  bool shareOpened_ = false;
  DriveMng drvMng_{&share_};

  // State every thread reads; written with atomics.
  std::atomic<bool> abortFlag_{false};
  std::atomic<uint32_t> ignoreErr_{0};  // the engine sets bit 0 when told to stop asking
  std::atomic<bool> preSearch_{false}, delPhase_{false}, writeEnabled_{true};
  Counters preTotal_, total_;
  std::atomic<Counters*> cur_{&total_};
  std::atomic<uint64_t> startTick_{0}, execStartTick_{0}, endTick_{0}, suspendTick_{0};
  std::atomic<bool> suspended_{false};
  std::atomic<uint32_t> waitLv_{0};
  std::atomic<bool> lowIo_{false};

  // The three parts and their threads. The ring, the reader and the writer live as long as
  // the engine; their per-job state is reset by Start.
  std::unique_ptr<ReqRing> ring_;
  std::unique_ptr<Reader> reader_;
  std::unique_ptr<Writer> writer_;
  std::unique_ptr<Verifier> verifier_;
  std::unique_ptr<Deleter> deleter_;
  std::unique_ptr<TestThread> tester_;  // runs on the reader thread in the test write mode
  MoveList moveList_;
  DurableNames durable_;
  ExtJob ext_;
  LinkJob links_;
  CloneHandoff clones_;
  platform::Thread readThread_, writeThread_, deleteThread_;
  // Set while a thread's body runs; the Thread objects themselves belong to the controller,
  // except that the reader thread joins the writer at the end of the job.
  std::atomic<bool> readerRunning_{false}, writerRunning_{false}, deleterRunning_{false};
  // The main buffer (controller thread: allocated by Start, freed by End): the ring's requests,
  // or a wipe's patterns.
  char* rawMainBuf_ = nullptr;
  size_t mainBufReserved_ = 0;
  char* mainBuf_ = nullptr;  // aligned for direct I/O
  int64_t mainBufSize_ = 0;
  // The job's include/exclude patterns and date/size limits (RegisterInfo; only read while the
  // job runs, apart from the per-source registration, which locks).
  PathFilter filter_;
  // Sector size of the first source of a delete job (the alignment of the wipe patterns).
  int64_t deleteSectorSize_ = 4096;

  // Error text (the body of the error report): also read by the controller while the job runs.
  mutable Mutex errMu_;
  std::string errText_ GUARDED_BY(errMu_);
  bool errFull_ GUARDED_BY(errMu_) = false;
  // Listing buffer of per-file records, drained by the controller.
  mutable Mutex listMu_;
  std::string listBuf_ GUARDED_BY(listMu_);
  bool listBufEnabled_ GUARDED_BY(listMu_) = false;
  // The writer's current path.
  mutable Mutex curPathMu_;
  std::string curPath_ GUARDED_BY(curPathMu_);
};

}  // namespace tvc
