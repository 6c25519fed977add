// Writer: the destination side of a job. It takes the reader's requests off the ring in order
// and turns them into directories, files and links at the destination. Directories are walked
// by recursion that mirrors the reader's, so a directory's times and mode are applied after
// its contents were written.
//
// Threads: StartJob runs on the controller's thread before the job starts; everything else on
// the writer thread, which owns all the state below. The writer also runs the destination
// listings the reader delegates to it (ReqRing::PostDelegated), on the same thread.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fidelity.h"
#include "engine/file_stat.h"
#include "engine/req_ring.h"
#include "engine/request.h"
#include "engine/speed_control.h"
#include "platform/async_io.h"
#include "platform/file.h"
#include "platform/path_at.h"

namespace tvc {

class Tarvo;

class Writer {
 public:
  Writer(Tarvo* engine, ReqRing* ring);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Controller thread, before the threads start: the state of a new job.
  void StartJob();
  // The writer thread's body: handles requests up to the end request or an abort, then gives
  // everything still queued back to the ring.
  void Run();

 private:
  // One write in flight (or completed and not yet reaped), oldest first.
  struct WriteSlot {
    ReqHeader* req;     // whose data it writes (kept until the slot is reaped)
    const char* data;   // what is still to be written
    int64_t off;        // where it goes
    int64_t requested;  // bytes of this submission
    bool done;
    int64_t result;  // bytes written, or -errno
    uint64_t tag;
  };
  // The file being written and how.
  struct FileTarget {
    const platform::File* file = nullptr;  // the non-buffered (or only) descriptor
    const platform::File* tail = nullptr;  // buffered descriptor for the unaligned tail
    int64_t size = 0;
    bool direct = false;
    bool roundUp = false;  // the tail is written rounded up and the file cut to size
    // The source has holes: blocks of zeros are not written (they stay holes in the new,
    // empty file) and the file is cut to size at the end.
    bool sparse = false;
  };

  // Dispatch and directories (writer.cpp, writer_dir.cpp). The destination is walked through
  // open directories, one per level (`dir`: the level's directory; the root is opened when
  // first needed): every entry is made, opened and removed by its name inside its directory,
  // so nothing is ever reached through a link in the destination and paths may be longer than
  // the system's limit. dstPath_ is the whole path, for messages and records.
  bool WriteProc(size_t dirLen, const platform::Dir* dir);
  bool Receive(bool keepCurrent, int releaseCount);
  bool WriteEntryRequest(size_t dirLen, const platform::Dir* dir);
  // A listing of a copy command (which writes nothing) meets at dstPath_ what the real run
  // would fail on: a directory where a file goes, a file where a directory goes (as the
  // reader found it, or as it is there now when the destination was not listed).
  bool ListingMeetsDirectory();
  bool ListingMeetsFile(const FileStat& st);
  bool MakeDirWithParents(size_t len);
  const platform::Dir* Usable(const platform::Dir* dir);
  bool WriteDirProc(size_t dirLen, const platform::Dir* dir);
  bool OpenOrMakeDir(const platform::Dir& parent, const std::string& name, bool isNew,
                     platform::Dir* out, bool* made);
  bool WriteDirLink(const platform::Dir& parent, const std::string& name, const FileStat& st,
                    const std::string& target, bool isNew);
  void SkipDirContents();
  void ApplyDirMeta(const platform::PathAt& at, const FileStat& saved, bool isLink,
                    bool modeDone = false);
  void NoteRefused(const char* what, const Status& cause);
  uint32_t CopyMode(const FileStat& st, const Result<platform::FileMeta>& copy);
  std::string DstName(const FileStat* st) const;
  // REQ_DELETE (writer_delete.cpp).
  bool DeleteEntryProc(size_t dirLen, const platform::Dir* dir);
  // REQ_DELETE of a sync (writer_sync.cpp): the entry with everything below it.
  bool SyncDeleteProc(size_t dirLen, const platform::Dir* dir);
  bool SyncRootUnchanged(const platform::Dir* dir);

  // Files (writer_file.cpp, writer_create.cpp).
  bool WriteFileProc(const platform::Dir* dir, const std::string& name);
  bool WriteHardLink(const platform::Dir& dir, const std::string& name, const FileStat* st);
  bool WriteLinkProc(const platform::Dir& dir, const std::string& name, const FileStat* st,
                     const char* target, size_t len);
  bool OpenDstFile(const platform::Dir& dir, const std::string& name, const FileStat* st,
                   platform::File* out, bool* opened);
  bool CreateDstFile(const platform::Dir& dir, const std::string& name, const FileStat* st,
                     bool* direct, platform::File* out);
  bool CreateUnnamed(const platform::Dir& dir, const std::string& name, const FileStat* st,
                     bool* direct, platform::File* out);
  bool NameUnnamed(const platform::File& file, const platform::PathAt& at);
  bool TakeExistingFile(const FileStat* st, platform::File* f, bool* othersShare);
  bool WriteFileData(const platform::Dir& dir, const std::string& name, const FileStat* st,
                     platform::File* file, bool direct);
  bool OpenTail(const platform::Dir& dir, const std::string& name, const platform::File& main,
                platform::File* tail);
  bool PreAllocate(const platform::File& file, int64_t size, bool roundUp);
  // Extent cloning (writer_clone.cpp): the data of the current file from the source handed
  // over, cloned where the volume does it, else copied.
  bool CloneFileData(const FileStat* st, platform::File* file);
  bool CopyFromSource(const platform::File& src, const platform::File& dst, int64_t size);
  bool FinishFile(const FileStat* st, const platform::PathAt& at, platform::File* file, bool ok);
  void LogWrittenFile(const FileStat* st, bool isReparse);
  bool FailedWrite(const char* what, const Status& cause);

  // Extended data (writer_ext.cpp): applied to the open entry before a file is named, after a
  // directory's contents; what the destination could not keep goes into one record per entry.
  struct ExtState {
    bool active = false;                   // the job copies extended data
    std::string security, ea;              // the entry's blocks as received
    std::vector<std::string> streamNames;  // the streams written
    bool hasStreams = false;               // the source entry had streams
    bool staleCleared = false;             // the destination's other streams were removed
    bool failed = false;                   // an error of the job (reported): the entry fails
    std::vector<FidelityLoss> losses;
  };
  void ResetExt(bool active);
  bool ReceiveFileExt(const platform::File& file);
  void WriteStreamBlock(platform::NativeHandle h, std::string_view block);
  void ClearStaleStreams(platform::NativeHandle h);
  bool ApplyEntryExt(platform::NativeHandle h, const FileStat* st, bool isDir, bool* modeDone);
  bool ApplyDirExtData(const platform::Dir& dir, const FileStat* st, std::string_view data,
                       bool* modeDone);
  void ExtFailure(const char* what, const std::string& path, const Status& s);
  void RecordLosses();

  // The data path (writer_data.cpp).
  bool WriteFileLoop(const FileTarget& t, bool* sizedUp);
  bool WriteRequestData(const FileTarget& t, int64_t issued, bool* sizedUp);
  bool ReceiveContinuation(bool keepCurrent, int reaped);
  bool WriteChunk(const FileTarget& t, const char* data, int64_t len, int64_t off);
  bool WriteSkippingZeros(const FileTarget& t, const char* data, int64_t len, int64_t off);
  bool WriteInPieces(const FileTarget& t, const char* data, int64_t len, int64_t off,
                     int64_t reducedFrom);
  int64_t WaitForTag(uint64_t tag);
  void MarkDone(const platform::IoCompletion& c);
  bool ReapWrites(bool waitAll, int* reaped);
  bool ResumeShortWrite(WriteSlot* s);
  void CancelWrites();
  bool Aborted() const;

  Tarvo* const engine_;
  ReqRing* const ring_;
  SpeedRecord speed_;

  ReqHeader* writeReq_ = nullptr;  // the request being handled
  bool flushHint_ = false;         // writes in flight should be completed now (one disk)
  bool gotEnd_ = false;
  std::string dstPath_;  // current destination path; names are appended and cut again
  size_t dstBaseLen_ = 0;
  platform::Dir rootDir_;             // the destination root, once it exists
  Status rootStatus_;                 // why the root could not be opened (last try)
  std::set<std::string> notedKinds_;  // refused attributes already named in the error text
  bool sameDisk_ = false;             // from the last REQ_NEW_SOURCE
  std::unique_ptr<platform::AsyncIo> writeIo_;
  int64_t maxWriteSize_ = 0;  // largest single write; lowered when the kernel refuses one
  std::vector<WriteSlot> wSlots_;
  const platform::File* curFile_ = nullptr;  // the descriptor the slots write to
  uint64_t nextTag_ = 1;
  int64_t wDone_ = 0;        // bytes of the current file written
  int64_t curFileSize_ = 0;  // size of the current file
  // The record of the file being written (a copy: its requests are released meanwhile); the
  // source digest arrives with the file's last request.
  FileStat* curStat_ = nullptr;
  bool unnamed_ = false;       // the current file has no name yet (named when complete)
  bool linkReplaces_ = false;  // ... and its name replaces an existing entry
  // The source of the current file when it is to be cloned (taken from the hand-over).
  std::shared_ptr<platform::File> cloneSrc_;
  ExtState ext_;  // extended data of the entry being written
};

}  // namespace tvc
