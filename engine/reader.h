// Reader: the source side of a job. It lists each source directory once together with the
// matching destination directory, decides per entry (the overwrite rules), announces
// directories to the writer when something goes into them, has the open workers open the files
// of a batch, and reads each file with several reads in flight straight into requests of the
// ring, which it hands to the writer.
//
// Threads: Register runs on the controller's thread before the job starts; Run is the reader
// thread's body; the open workers run OpenFile. Everything below is owned by the reader thread
// while the job runs, except the two things another thread touches, each said where it is
// declared: the destination listing buffers (filled by the writer on the reader's behalf) and
// the records of an open batch (written by the open workers).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_stat.h"
#include "engine/move_list.h"
#include "engine/open_queue.h"
#include "engine/overwrite.h"
#include "engine/req_ring.h"
#include "engine/request.h"
#include "engine/speed_control.h"
#include "engine/stat_buf.h"
#include "engine/tarvo.h"
#include "filter/filter_path_stack.h"
#include "platform/async_io.h"
#include "platform/file.h"
#include "platform/volume.h"

namespace tvc {

class FileDigester;

class Reader {
 public:
  Reader(Tarvo* engine, ReqRing* ring);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // ---- Controller thread.

  // Forgets the previous job, takes the sources and prepares the first one (its listing
  // pattern, its volume, the I/O sizes). False with the reason reported when it cannot be
  // copied; later sources are prepared by the reader thread when it reaches them.
  bool Register(const std::vector<std::string>& sources);
  // Source and destination directory are the same; the copies get new names.
  bool sameDirRename() const { return sameDirRename_; }
  // Alignment of the ring's data areas for the first source.
  int64_t memAlign() const { return memAlign_; }
  // Reserves the listing buffers and starts the open workers. False with the reason reported.
  bool StartJob();
  // Releases what the job left (after every thread ended).
  void EndJob();
  // Whether the current source shares a physical disk with the destination. Any thread.
  bool isSameDisk() const { return isSameDisk_.load(std::memory_order_relaxed); }
  void WakeAll() { openQueue_.WakeAll(); }

  // ---- Reader thread.

  // The whole traversal of every source and pass, up to the end request and the writer
  // having consumed everything.
  void Run();
  // Ends the open workers (the reader's last act, before the end notification).
  void StopOpenWorkers() { openQueue_.Stop(); }

 private:
  // One source as the user gave it and as the listing sees it.
  struct SrcRecord {
    std::string listDir;     // directory that is listed (absolute, with a trailing '/')
    std::string singleName;  // when set, only this entry of listDir is taken
    bool isDirItself = false;
    bool prepared = false;
    uint64_t dev = 0;    // volume of the source
    std::string dstDir;  // destination directory that receives the listing's entries
  };
  // A directory whose creation waits until something goes into it.
  struct MkdirEntry {
    FileStat* stat;
    const platform::Dir* parent;  // the open source directory that lists it
    size_t srcPathLen;            // source path length with the directory and its '/'
    bool needMkdir;
    bool isReparse;
  };
  // Where the destination directory of a level is: a whole path (the destination root, whose
  // own links are the user's to choose), or a name inside the destination directory of the
  // level above (never followed).
  struct DstDirRef {
    const platform::Dir* parent = nullptr;
    std::string name;
    bool openTried = false;  // a move tried to open it once the writer had made it
  };
  class FileRead;  // the read loop of one file (reader_read.cpp)

  // Sources (reader_setup.cpp).
  bool PrepareSource(size_t idx);
  bool ResolveSource(size_t idx, std::string* path, bool* isDir, bool* isLink);
  bool CheckSourceAgainstDst(size_t idx, const std::string& path, bool isDir, bool isLink);
  bool DstIsInside(const std::string& dir);
  void ApplySourceVolume(const std::string& path, size_t idx);
  void ComputeVolumeParams(const platform::VolumeInfo& src, const std::string& srcPath);

  // Traversal (reader.cpp, reader_listing.cpp, reader_decide.cpp).
  bool RunPass(bool firstPass);
  void ReadSource(size_t idx);
  bool ReadProc(size_t srcDirLen, size_t dstDirLen, const DstDirRef& dstDir, bool needDst,
                const std::string& singleName);
  bool OpenSourceRoot(const SrcRecord& rec);
  bool EnterSourceDir(const FileStat* d);
  bool ListSource(size_t srcDirLen, const std::string& singleName);
  bool AddSourceEntry(const std::string& dir, platform::DirEntry& e);
  int32_t FilterEntry(const platform::DirEntry& e, bool isDir);
  // Registers source `idx` with the filter (its base directory and depth); false when one of
  // its patterns cannot apply to it (reported, fatal).
  bool RegisterSourceFilter(size_t idx, const std::string& path);
  bool ListDstInto(const DstDirRef& where, const std::string& singleName, const std::string& shown,
                   platform::Dir* out);
  bool AddDstEntry(const platform::Dir& dir, platform::DirEntry& e);
  void BuildDstTable();
  FileStat* LookupDst(const FileStat* src) const;
  FileStat* AddStat(StatBuf* buf, const platform::DirEntry& e);
  bool IsDestinationDir(const std::string& path, const FileStat* st);
  bool LinkLoops(const platform::FileMeta& target) const;
  CompareEnv MakeCompareEnv() const;
  bool CompareFile(FileStat* src, FileStat* dst);
  bool ReadFilesProc(bool dstListed);
  void MarkMatchedDirs(size_t levelStart, size_t levelEnd);
  void NameDirsForSameDir(size_t levelStart, size_t levelEnd);
  bool ReadDirsProc(size_t srcDirLen, size_t dstDirLen, bool dstListed, size_t levelStart);
  bool ReadDirLevel(FileStat* d, size_t srcDirLen, size_t dstDirLen, bool dstListed);
  bool FlushMkdirQueue();
  int FreeRenameCount(const FileStat* st);

  // Opening and reading (reader_files.cpp, reader_read.cpp).
  void OpenFile(FileStat* st, const platform::Dir& dir);
  void ReadBatch();
  void CloseBatch();
  bool ReadFileEntry(FileStat* st);
  bool ReadFileProc(FileStat* st, const std::string& path, ReqCmd cmd);
  // Extent cloning (reader_clone.cpp): whether `st` goes as a clone, and sending it so.
  bool SendAsClone(FileStat* st, const std::string& path, bool* sent);
  bool SendClone(FileStat* st, const std::string& path, ReqCmd cmd);
  bool SendLinkData(ReqCmd cmd, FileStat* st, const std::string& path, const platform::Dir& parent);
  // Hard links (reader_link.cpp).
  std::string LinkRelPath(const FileStat* st) const;
  bool IsFurtherLink(FileStat* st);
  void NoteSkippedLink(const FileStat* st);
  // Extended data (reader_ext.cpp).
  void CaptureFileExt(FileStat* st);
  bool SendFileExt(FileStat* st, const std::string& path);
  bool SendDirStat(ReqCmd cmd, const MkdirEntry& me);
  bool SendExtBlock(ReqCmd cmd, FileStat* st, const std::string& block, const std::string& path);
  bool ReadStreamBlock(platform::NativeHandle h, const std::string& name, const std::string& path,
                       std::string* block);
  void ReportCaptureFailures(const FileExt& x, const std::string& path, bool isDir);
  void ReportExtReadFailure(const char* what, const std::string& path, const Status& s,
                            bool stream);

  // Verification (reader_verify.cpp).
  struct PairDigests;
  bool FollowsLinks() const;
  // A file whose first request was queued: full verification reads it back later (a further
  // hard-link name has no data of its own to read back).
  void NoteSent(const FileStat* st, const std::string& path, bool hardLink = false);
  // The verify command: a pair found equal by size and time is compared by digest; a source
  // file without such a partner, and a destination file without a source, are recorded.
  void CompareDigest(const FileStat* src, const FileStat* dst);
  void CompareLinks(const std::string& srcPath, const std::string& dstPath, const FileStat* dst);
  void NoteVerifyDifference(const FileStat* src, const FileStat* dst);
  void NoteDestinationOnly();
  // verify_read, verify_check: one file's stored record.
  void CheckVerifyInfo(const FileStat* st);
  void CheckRecord(const FileStat* st, const std::string& path, const std::string& record);
  void ReportRecordUnreadable(const std::string& path, const Status& s);
  // Move jobs (reader_move.cpp).
  bool RecordsMoves() const;
  MoveList::Entry MoveEntryFor(const FileStat* st, size_t srcDirLen) const;
  // Whether the destination file `dst` looks like the copy of `src` (same kind, size and time
  // under the job's comparison), as far as a listing can tell.
  bool LooksLikeTheCopy(const FileStat* src, const FileStat* dst) const;
  // A skipped source of a move: kept, or removed once its copy is known to be there. True when
  // the destination file counts as its copy.
  bool RecordSkippedMove(const FileStat* src, const FileStat* dst, size_t srcDirLen);
  bool ProvenEqual(const FileStat* src, const FileStat* dst);
  void RecordMove(const FileStat* st, size_t srcDirLen, MoveList::State state);
  void DrainMoveList();
  void RemoveMovedWhileWriting();
  // Moves by renaming (reader_rename.cpp).
  bool RenamesSource() const;
  bool MayRename(const FileStat* st) const;
  bool RenameTargetReady();
  bool OpenDstLevel(size_t level);
  bool RenameFileMove(FileStat* src, const FileStat* dst);
  void KeepForNameTaken(FileStat* src, const platform::PathAt& taken);
  bool RenameDirMove(FileStat* d, size_t srcDirLen, size_t dstDirLen);
  void RecordRenamedTree(const platform::Dir& dir, const std::string& srcDir,
                         const std::string& dstDir);
  void RecordRenamedEntry(const std::string& dstShown, bool isDir, bool isLink,
                          int64_t lastWriteTime, int64_t size);
  void RecordRenamedGone(const std::string& srcShown, bool isDir, bool isLink,
                         int64_t lastWriteTime, int64_t size);
  // Sync jobs (reader_sync.cpp): the destination entries without a source counterpart, and
  // those of another kind at a name the source uses, are handed to the writer for removal.
  bool SyncDeletes() const;
  void BeginSyncSource(size_t idx);
  void NoteSourceNameKept(const std::string& name);
  bool SyncBeforeCopy(FileStat* dst);
  bool SyncDeleteLevel(size_t levelStart, size_t levelEnd);
  bool DeleteDstEntry(FileStat* dst);
  bool DstRootUnchanged(const platform::Dir& root, const std::string& shown);

  // Split jobs (reader_part.cpp): the path of an entry of the current directory relative to
  // the source directory, and whether this part works on it.
  std::string PartRelPath(const std::string& name) const;
  bool SplitJob() const;
  bool InThisPart(const std::string& name) const;
  // Whether this part owns the name of the directory `d` of the current level (it makes it
  // when it stays empty, and counts it).
  bool OwnsDirName(const FileStat* d) const;
  // The relative path of the current directory ("" for the source directory, else "a/b/").
  std::string PartRelDir() const;

  // Requests (reader.cpp).
  AllocShape Shape() const;
  // A request with a data area for the next piece of a file; null with the reason reported
  // (unless it is only the job stopping or the writer giving up on the file).
  ReqHeader* AllocData(int64_t want, int64_t fileSize, const FileStat* st, bool* nearFull,
                       RingStatus* status);
  // Queues `h` with a copy of the record.
  bool SendData(ReqCmd cmd, ReqHeader* h, const FileStat* st);
  // Queues a request without data: the record, or nothing.
  bool SendStat(ReqCmd cmd, const FileStat* st);
  bool SendNewSource(int32_t srcIdx, bool sameDisk);
  bool ReportRing(RingStatus s);
  bool Aborted() const;

  Tarvo* const engine_;
  ReqRing* const ring_;
  OpenQueue openQueue_;
  SpeedRecord speed_;

  // Sources and the source volume (prepared by Register, then by the reader thread).
  std::vector<std::string> srcList_;
  std::vector<SrcRecord> srcRecs_;
  bool sameDirRename_ = false;
  platform::VolumeInfo srcVol_{};
  uint32_t srcFsFlags_ = 0;
  int64_t srcSectorSize_ = 4096, srcCluster_ = 4096;
  int64_t sectorSize_ = 4096, memAlign_ = 4096;
  bool srcDirectIo_ = false;
  int64_t srcNbMinSize_ = INT64_MAX;  // smaller source files are read through the cache
  int64_t maxReadSize_ = 0;           // lowered when the kernel refuses large reads
  int64_t grace_ = 0;
  // The current source's volume may clone onto the destination's (read by the open workers).
  std::atomic<bool> cloneVolumes_{false};
  // Sources handed to the writer for cloning, held until the batch is closed (the streams of a
  // file are read after its record was sent).
  std::vector<std::shared_ptr<platform::File>> cloneHolds_;
  std::atomic<bool> isSameDisk_{false};
  uint64_t prevSrcDev_ = 0;
  bool havePrevSrc_ = false;
  std::string srcPathForDisk_;  // the source whose volume set the values above

  // Traversal state.
  bool doExec_ = false;  // reading and writing happen (not the estimate pass, not listing)
  uint64_t fileIdCounter_ = 1;
  // The trees are walked through open directories, one per level: a name is always resolved
  // inside its own directory, so paths may be longer than the system's limit, and a directory
  // replaced by a link meanwhile cannot lead the walk elsewhere. The whole paths are kept for
  // messages and records only.
  std::string srcPath_;    // current source directory path (with a trailing '/')
  size_t srcRootLen_ = 0;  // the part of srcPath_ that is the listed directory of the source
  // Where paths relative to the source directory start in srcPath_ (after the source's own
  // name when the directory itself is copied).
  size_t partBase_ = 0;
  std::string dstPathR_;     // the matching destination directory
  bool reverified_ = false;  // the file CompareFile just decided went as REQ_REVERIFY
  // A move within one file system: entries of the current source may be renamed; and an entry
  // of the level being processed was renamed (its directories are synced at the level's end).
  bool renameMoves_ = false;
  bool levelRenamed_ = false;
  std::string dstRootDir_;  // the destination directory that srcPath_'s root part goes to
  std::deque<platform::Dir> srcDirs_;  // back(): the source directory being processed
  // back(): the destination directory of the level, when it exists and was listed. On two
  // disks the writer thread opens it with the listing, on the reader's behalf (see below).
  std::deque<platform::Dir> dstDirs_;
  std::deque<DstDirRef> dstRefs_;  // where each of dstDirs_ is (to open one the writer made)
  StatBuf fileStatBuf_, dirStatBuf_;
  // The destination listing of the current directory. On two disks the writer thread fills
  // these on the reader's behalf (ReqRing::PostDelegated) while the reader lists the source;
  // the reader touches them only after WaitDelegated returned.
  StatBuf dstStatBuf_;
  std::vector<FileStat*> dstIndex_;
  std::vector<FileStat*> dstTable_;
  std::vector<MkdirEntry> mkdirQueue_;
  std::vector<std::pair<uint64_t, uint64_t>> pathIds_;  // (dev, ino) of the current path
  // The filter's view of the walk: the directories entered below the source, and the filter
  // result of the directory being listed (the parent context of its entries). Unused when
  // the job has no filter.
  FilterPathStack filterStack_;
  int32_t filterParent_ = 0;
  // The open batch: records queued for the open workers, which set their handle and error;
  // read here only after OpenQueue::WaitBatch.
  std::vector<FileStat*> openArray_;
  std::unique_ptr<platform::AsyncIo> readIo_;
  std::string dstTargetPath_;    // destination directory of the current source (no '/')
  bool dstTargetFollow_ = true;  // dstTargetPath_ is the user's root (a link on it is followed)
  DirIdentity dstTargetId_;
  // Whole-file digests of the verify modes: the reader's own, and the one the writer thread
  // uses for the destination side of the verify command (only inside its delegated job).
  std::unique_ptr<FileDigester> srcDigester_, dstDigester_;
  // Sync: the source index being read, the names the source listing of the current level left
  // out (filtered, special, the destination itself: they exist at the source, so their
  // destination counterparts are not extra), and the identities of the source directory and
  // every directory above it (a destination entry that is one of them holds the source).
  int32_t syncSrcIdx_ = 0;
  std::vector<std::string> srcNamesKept_;
  std::vector<std::pair<uint64_t, uint64_t>> srcAncestorIds_;
  std::string infoDirShown_;  // the directory whose header line the record listing showed last
  bool recordsUnsupportedReported_ = false;
  std::string streamBuf_;            // one stream's value on its way into a request
  std::set<uint64_t> furtherLinks_;  // files of the open batch that go as REQ_HARDLINK
};

}  // namespace tvc
