// Tarvo: the copy engine. One object performs one job at a time: it lists the sources on a
// reader thread, decides per file what to do, reads file contents with several aligned reads in
// flight into one large ring buffer, and lets a writer thread write the same bytes to the
// destination, so that reading one disk overlaps writing another.
//
// Calling order, all on the controller's thread: RegisterInfo -> Start -> any number of
// GetTransInfo, Suspend/Resume, SetWaitLv, at most one Aborting -> the end notification ->
// GetTransInfo -> End. Errors during a job never fail these operations: they are counted in
// the statistics and reported through the error text.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drive/drive_mng.h"
#include "engine/file_stat.h"
#include "engine/info.h"
#include "engine/overwrite.h"
#include "engine/req_ring.h"
#include "engine/request.h"
#include "engine/speed_control.h"
#include "engine/trans_info.h"
#include "platform/async_io.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "platform/volume.h"
#include "share/share_info.h"

namespace tvc {

// ConfirmErr flags.
inline constexpr uint32_t CEF_STOP = 0x1;         // fatal: the job aborts
inline constexpr uint32_t CEF_NOAPI = 0x2;        // no system error text
inline constexpr uint32_t CEF_DATACHANGED = 0x4;  // "(file is modified)"
inline constexpr uint32_t CEF_STOREDERR = 0x8;    // use the thread's stored I/O error

// The question a worker asks the controller (notification kind 1).
struct ConfirmErrInfo {
  std::string message;
  bool canContinue = true;
  std::string path;
  int errorCode = 0;
  int result = 2;  // 0 abort, 1 continue and stop asking, 2 continue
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

class Tarvo {
 public:
  Tarvo();
  ~Tarvo();
  Tarvo(const Tarvo&) = delete;
  Tarvo& operator=(const Tarvo&) = delete;

  // Takes over a job: copies `info`, checks it, resolves the paths and queries the volumes.
  // Writes info->sameDirRename back. False when the job cannot run; the reason is in the error
  // text.
  bool RegisterInfo(const std::vector<std::string>& sources,
                    const std::vector<std::string>& destinations, Info* info);
  // Allocates the buffers and starts the threads of the job. Fills *ti when given.
  bool Start(TransInfo* ti);
  bool Suspend();
  bool Resume();
  // Stops the job: every thread unwinds at its next test; the job then ends normally.
  void Aborting(bool automatic);
  // Waits for every thread and releases everything of the job.
  bool End();
  bool GetTransInfo(TransInfo* ti, bool fullInfo);
  // True while the reader or the writer thread exists.
  bool IsStarting() const;
  // Speed control published by the controller: 0 full speed, kWaitLvHold holds, other values
  // are percentages of waiting. lowIo puts the workers into the idle I/O class.
  void SetWaitLv(uint32_t waitLv, bool lowIo);

  // The error text of the job (lines ending in CR LF). Appends the bytes from `from` on to
  // *out and returns the text's whole size; safe while the job runs.
  size_t CopyErrorText(size_t from, std::string* out) const;
  void ClearErrorText();
  // Moves the per-file records collected so far (lines ending in CR LF) to *out; safe while the
  // job runs (the controller calls it from its timer and on the listing notification).
  void TakeListing(std::string* out);
  size_t ListingSize() const;

  // Asks the run table shared by all instances whether this job may run now (its drives are
  // not used by another running instance and the limit is not reached). Controller thread.
  bool RegisterProc(int cpuCount, int maxRun, int force, ShareStat* stat = nullptr);
  uint64_t driveMask() const { return srcDriveMask_; }

  bool IsAbort() const { return abortFlag_.load(std::memory_order_relaxed) != 0; }
  const Info& info() const { return info_; }

  // ---- Test hooks: run the reader without the writer thread. The test then takes requests
  // off the write queue in order with TestTakeRequest (which also serves the destination
  // listings the reader delegates to the writer side) and gives their space back with
  // TestReleaseRequest, exactly as the writer does.
  void SetNoWriterForTest(bool on) { noWriterForTest_ = on; }
  ReqHeader* TestTakeRequest(int timeoutMs);
  void TestReleaseRequest(ReqHeader* h);
  int TestQueuedCount() const {
    std::lock_guard<std::mutex> lk(reqMutex_);
    return writeQueue_.num() + pendingList_.num();
  }
  // The request kinds the writer received are checked against the guard words; tests can
  // verify the same.
  static bool RequestIntact(const ReqHeader* h) { return IsQueuedIntact(h); }

 private:
  // ---------------------------------------------------------------- per-source record
  struct SrcRecord {
    std::string listDir;      // directory that is listed (absolute, with trailing '/')
    std::string singleName;   // when set, only this entry of listDir is taken
    std::string displayPath;  // the source as the user gave it (absolute)
    bool isDirItself = false;
    bool prepared = false;
    uint64_t dev = 0;    // volume of the source
    std::string dstDir;  // destination directory that receives the listing's entries
  };

  // ---------------------------------------------------------------- open batch
  struct OpenDat {
    FileStat* stat = nullptr;
    std::string path;
  };

  // ---------------------------------------------------------------- mkdir queue
  struct MkdirEntry {
    FileStat* stat;
    size_t srcPathLen;  // source path length with the directory and its '/'
    size_t dstPathLen;
    bool needExt;
    bool needMkdir;
    bool isReparse;
  };

  // ---------------------------------------------------------------- stat buffers
  // A growable packed sequence of FileStat records. Records never move once placed: the
  // storage is reserved whole and committed as it grows.
  class StatBuf {
   public:
    ~StatBuf();
    bool Init(size_t reserve);
    void Free();
    // Room for a record of `bytes`; null when the reserve is exhausted.
    FileStat* Reserve(size_t bytes);
    void Commit(size_t bytes) { used_ += bytes; }
    size_t used() const { return used_; }
    void SetUsed(size_t u) { used_ = u; }
    char* base() const { return base_; }
    FileStat* At(size_t off) const { return reinterpret_cast<FileStat*>(base_ + off); }

   private:
    char* base_ = nullptr;
    size_t reserved_ = 0;
    size_t committed_ = 0;
    size_t used_ = 0;
  };

  // ---------------------------------------------------------------- setup (tarvo.cpp)
  bool InitDstPath(const std::string& dst);
  bool InitSrcPath(int idx);
  void ComputeVolumeParams(const platform::VolumeInfo& src);
  bool ComputeSameDisk(const std::string& srcPath);
  uint32_t DriveAttrFlags(const std::string& path);
  bool AllocBuffers();
  void FreeBuffers();
  void CloseWorkThreads();
  void ResetJobState();
  int64_t StartTick() const;

  // ---------------------------------------------------------------- requests (requests.cpp)
  ReqHeader* AllocReqBuf(std::unique_lock<std::mutex>& lk, int64_t headerSize, int64_t want,
                         int64_t fileSize, int64_t* prevUsed);
  ReqHeader* GetReqBuf(int64_t headerSize, int64_t want, int64_t fileSize, uint64_t fileId,
                       int64_t* prevUsed);
  void CancelReqBuf(int64_t prevUsed);
  bool SendRequest(ReqCmd cmd, ReqHeader* h, const FileStat* stat,
                   const int32_t* newSourceWords = nullptr);
  bool PutReq(std::unique_lock<std::mutex>& lk, ReqCmd cmd, ReqHeader* h);
  bool FlushPendingReqs(std::unique_lock<std::mutex>& lk);
  bool FlushPendingReqsLocked();
  bool WaitForConsumeQueue();
  bool QueuesEmpty() const;
  void ReleaseReq(ReqHeader* h);  // request lock held
  void WaitReqCond(std::unique_lock<std::mutex>& lk, int ms);
  void ServeDelegatedLocked(std::unique_lock<std::mutex>& lk);

  // ---------------------------------------------------------------- errors (confirm_err.cpp)
 public:
  int ConfirmErr(const char* message, const std::string* path, uint32_t flags, int code = -1);
  bool WriteErrLog(const std::string& text);
  bool FileLog(const std::string& path, uint32_t kind, int64_t lastWrite, int64_t fileSize,
               const uint8_t* digest = nullptr);
  void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  static void SetStoredError(int code);
  static int StoredError();

 private:
  // ---------------------------------------------------------------- reader (read_thread.cpp)
  void ReadThread();
  bool ReadProc(size_t srcDirLen, size_t dstDirLen, bool needDst, int parentFilter, int srcIdx,
                const std::string& singleName);
  bool ReadDirEntry(size_t srcDirLen, bool hashed, const std::string& singleName);
  bool ReadDstStat(const std::string& dstDir, const std::string& singleName, bool* exists);
  bool ListDstInto(const std::string& dstDir, const std::string& singleName, bool* ok);
  void BuildDstTable();
  FileStat* LookupDst(const FileStat* src) const;
  bool ReadFilesProc(size_t srcDirLen, size_t dstDirLen, bool dstListed);
  bool ReadDirsProc(size_t srcDirLen, size_t dstDirLen, bool dstListed, size_t levelStart,
                    int srcIdx);
  bool FlushMkdirQueue();
  int FreeRenameCount(const std::string& dstDir, const FileStat* st) const;
  bool CompareFile(FileStat* src, FileStat* dst);
  FileStat* AddStat(StatBuf* buf, const platform::DirEntry& e, bool hashed);
  bool IsDestinationDir(const std::string& path, const FileStat* st);
  CompareEnv MakeCompareEnv() const;
  void SpeedWait();
  void MoveSpeedTick(uint64_t waitedMs);

  // ---------------------------------------------------------------- open/read (read_file.cpp)
  bool QueueOpen(FileStat* stat, const std::string& path);
  void OpenThread();
  void OpenFile(OpenDat* od);
  bool ReadQueuedFiles();
  void CloseQueuedFiles();
  bool ReadFileEntry(size_t idx);
  bool ReadFileProc(FileStat* stat, const std::string& path, ReqCmd cmd);
  bool SendLinkData(FileStat* stat, const std::string& path);
  bool SendHeaderOnly(ReqCmd cmd, FileStat* stat);

  // ---------------------------------------------------------------- writer (write_thread.cpp)
  void WriteThread();
  bool WriteProc(size_t dirLen);
  bool WriteDirProc(size_t dirLen);
  bool RecvRequest(bool keepCurrent, int releaseCount);
  bool MakeDirWithParents(size_t len);
  bool WriteFileProc(size_t dirLen);
  bool OpenDstFile(FileStat* stat, platform::File* out, bool* opened);
  bool WriteFileLoop(platform::File& f, platform::File* buffered, FileStat* stat, bool direct,
                     bool* sizedUp);
  bool WriteLinkProc(FileStat* stat, const char* target, size_t len);
  bool ReapWrites(bool waitAll, bool isStream, int* reaped);
  void CancelWrites();
  std::string DstName(const FileStat* st) const;
  void SetFailedFileId(uint64_t id);
  bool ApplyDirMeta(const std::string& path, const FileStat& saved);

  // ---------------------------------------------------------------- state
  Info info_{};
  ShareInfo share_;
  bool shareOpened_ = false;
  DriveMng drvMng_{&share_};
  uint64_t srcDriveMask_ = 0;
  std::atomic<uint32_t> ignoreErr_{0};  // the engine sets bit 0 when told to stop asking
  std::vector<std::string> srcList_;
  std::vector<SrcRecord> srcRecs_;
  std::string dstBase_;  // destination root, absolute, with trailing '/'
  uint64_t dstDev_ = 0;
  bool dstExists_ = false;
  bool copyDirItself_ = false;
  bool sameDirRename_ = false;
  std::atomic<int> abortFlag_{0};
  bool estimate_ = false, listingOnly_ = false, fileLogEnabled_ = false;

  platform::VolumeInfo srcVol_{}, dstVol_{};
  uint32_t srcFsFlags_ = 0, dstFsFlags_ = 0;
  int64_t srcSectorSize_ = 4096, dstSectorSize_ = 4096;
  int64_t srcCluster_ = 4096, dstCluster_ = 4096;
  int64_t sectorSize_ = 4096, memAlign_ = 4096;
  int64_t nbMinSize_ = 0;
  bool srcDirectIo_ = false, dstDirectIo_ = false;
  std::atomic<int64_t> maxReadSize_{0}, maxWriteSize_{0};
  int64_t grace_ = 0;
  std::atomic<bool> isSameDisk_{false};
  int curSrcIdx_ = -1;
  uint64_t prevSrcDev_ = 0;
  bool havePrevSrc_ = false;
  std::string srcPathForDisk_;

  // Statistics: counted with relaxed atomics by the working thread, copied by GetTransInfo.
  struct Counters {
    std::atomic<int64_t> v[39];
    void Clear() {
      for (auto& x : v) x.store(0, std::memory_order_relaxed);
    }
    void Add(size_t idx, int64_t n) { v[idx].fetch_add(n, std::memory_order_relaxed); }
    void CopyTo(TotalTrans* t) const;
  };
  Counters preTotal_, total_;
  std::atomic<Counters*> cur_{&total_};
  std::atomic<bool> preSearch_{false}, delPhase_{false};
  bool doExec_ = false;
  uint64_t fileIdCounter_ = 0;
  std::atomic<int64_t> startTick_{0}, execStartTick_{0}, endTick_{0};
  std::atomic<int64_t> suspendTick_{0};
  std::atomic<bool> suspended_{false};
  std::atomic<uint32_t> waitLv_{0};
  std::atomic<bool> lowIo_{false};

  // Threads.
  platform::Thread readThread_, writeThread_;
  std::vector<platform::Thread> openThreads_;
  std::atomic<int> runningReaders_{0};
  bool noWriterForTest_ = false;

  // Request lock: the ring, the queues, failedFileId, the delegated destination listing.
  mutable std::mutex reqMutex_;
  std::condition_variable reqCond_;
  char* mainBuf_ = nullptr;     // aligned to memAlign
  char* rawMainBuf_ = nullptr;  // the reservation
  size_t mainBufReserved_ = 0;
  RingState ring_;
  bool bufNearFull_ = false;
  uint64_t reqSerial_ = 1;
  uint64_t failedFileId_ = 0;
  ReqList pendingList_, writeQueue_;
  ReqHeader* writeReq_ = nullptr;  // head of the write queue being handled
  ReqList keptReqs_;
  // Destination listing that the reader delegates to the writer side when the drives differ.
  struct DstListJob {
    bool pending = false;
    bool done = false;
    bool ok = false;
    bool exists = false;
    std::string dir;
    std::string singleName;
  } dstJob_;

  // Reader state.
  std::string srcPath_;   // current source directory path (with trailing '/')
  std::string dstPathR_;  // reader's view of the matching destination directory
  StatBuf fileStatBuf_, dirStatBuf_, dstStatBuf_;
  std::vector<FileStat*> dstIndex_;
  std::vector<FileStat*> dstTable_;
  std::vector<MkdirEntry> mkdirQueue_;
  std::vector<std::pair<uint64_t, uint64_t>> pathIds_;  // (dev, ino) of the current path
  std::vector<FileStat*> openArray_;
  std::vector<platform::File*> batchFiles_;
  size_t batchStart_ = 0;
  std::unique_ptr<platform::AsyncIo> readIo_;
  struct DstIdentity {
    bool known = false;
    uint64_t dev = 0, ino = 0;
  };
  DstIdentity dstBaseId_, dstTargetId_;
  std::string dstTargetPath_;  // destination directory of the current source (no trailing '/')

  // Open queue.
  std::mutex openMutex_;
  std::condition_variable openCond_;
  std::vector<OpenDat> openQueue_;  // indexes into openPending_ handled in order
  size_t openQueueHead_ = 0;
  int openOutstanding_ = 0;
  bool openRun_ = false;

  // Writer state.
  std::string dstPath_;
  size_t dstBaseLen_ = 0;
  int writerSrcIdx_ = -1;
  bool writerSameDisk_ = false;
  std::atomic<bool> writeEnabled_{true};
  bool flushHint_ = false;
  std::unique_ptr<platform::AsyncIo> writeIo_;
  struct WriteSlot {
    ReqHeader* req = nullptr;
    int64_t requested = 0;
    bool done = false;
    int64_t result = 0;
  };
  std::vector<WriteSlot> wSlots_;  // in issue order
  int64_t wIssued_ = 0, wDone_ = 0;
  int64_t curFileSize_ = 0;
  std::vector<std::vector<char>> dstDirStatSv_;
  mutable std::mutex curPathMutex_;
  std::string curPath_;

  // Error text and listing buffer.
  mutable std::mutex errMutex_;
  std::string errText_;
  bool errFull_ = false;
  mutable std::mutex listMutex_;
  std::string listBuf_;
  bool listBufEnabled_ = false;
};

}  // namespace tvc
