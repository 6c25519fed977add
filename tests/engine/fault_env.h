// FaultEnv: the real Env, failing chosen calls on demand, and a record of what the engine did.
//
// Faults name a file by the end of its path ("dst/big" matches /tmp/x/dst/big), so the same
// name can select the source or the destination. Each fault counts how often it fired, so a
// test can show that its recovery path was really taken. Safe from every engine thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/env.h"

namespace tvc::testing {

class FaultEnv : public EnvWrapper {
 public:
  FaultEnv() : EnvWrapper(Env::Default()) {}

  // ---- Faults.

  // Writes of `name` that reach byte `from` or beyond fail with `err`, and so does reserving
  // more than `from` bytes for it: a disk that is full from there on.
  void FailWritesFrom(const std::string& name, int64_t from, int err);
  // The n-th read of `name` (1 = the first, synchronous or queued) fails with `err`.
  void FailNthRead(const std::string& name, int n, int err);
  // The n-th queued write of `name` moves only the first half of its bytes (rounded down to
  // 4 KiB, so that direct I/O accepts it) and completes short.
  void ShortenNthWrite(const std::string& name, int n);
  // Opening `name` for direct (non-buffered) I/O fails with EINVAL, as on a volume without it.
  void RefuseDirectOpen(const std::string& name);
  // Reads of `name` whose offset or length is not a multiple of `align` fail with EINVAL, as
  // on a volume that needs a larger alignment than the engine assumed.
  void RequireReadAlignment(const std::string& name, int64_t align);
  // Queued reads (or writes) of more than `maxBytes` are refused at submission with `err`
  // (ENOMEM or EAGAIN), as by a kernel short of resources.
  void LimitSubmission(bool write, int64_t maxBytes, int err);
  // Closing `name` fails with `err` (the descriptor is closed all the same).
  void FailClose(const std::string& name, int err);
  // Setting the times or the mode of the open file `name` fails with `err`.
  void FailSetMeta(const std::string& name, int err);
  // Just before the first read of `name`, the file is cut or extended to `newSize` bytes: a
  // file that changes between listing and reading.
  void ResizeBeforeFirstRead(const std::string& name, int64_t newSize);
  // Runs `hook` before every write of `name` (on the writing thread).
  void OnWrite(const std::string& name, std::function<void()> hook);
  // Runs `hook` before every opening of `name` for reading (on the opening thread): a file that
  // changes between being written and being read back.
  void OnOpenRead(const std::string& name, std::function<void()> hook);
  // Removing `name` (a file, link or directory) fails with `err`, the first `times` times (every
  // time when negative).
  void FailRemove(const std::string& name, int err, int times = -1);
  // Opening the directory `name` fails with `err`, the first `times` times (every time when
  // negative): a directory that cannot be listed.
  void FailOpenDir(const std::string& name, int err, int times = -1);
  // Runs `hook` before every removal of a file, link or directory (on the removing thread).
  void OnRemove(std::function<void()> hook);
  // Runs `hook` before every hard link is made (on the writer).
  void OnHardLink(std::function<void()> hook);
  // Renaming `name` (to a free name, or over an existing file) fails with `err`, the first
  // `times` times (every time when negative).
  void FailRename(const std::string& name, int err, int times = -1);
  // Runs `hook` once, just before `name` is first renamed (on the renaming thread): a name
  // that appears at the destination between the listing and the rename.
  void BeforeFirstRename(const std::string& name, std::function<void()> hook);
  // Runs `hook` with the file when the data of `name` is forced to the disk (before the sync).
  void OnSync(const std::string& name, std::function<void(const platform::File&)> hook);
  // Runs `hook` once, just before `name` is first opened for reading or as a directory (on the
  // opening thread): a source entry replaced between listing and opening.
  void BeforeFirstOpen(const std::string& name, std::function<void()> hook);
  // Writing the stream `streamName` (of any file) fails with `err`.
  void FailWriteStream(const std::string& streamName, int err);
  // Every pair of volumes counts as able to clone (MayCloneBetween), and each clone is made
  // by copying the data as a clone would leave them, after running `before` (on the writer),
  // or fails with `err` when that is not 0 (ENOTSUP: the volumes turn out not to clone). Each
  // call counts as "clone". The copy does not count as a read of the source.
  void EmulateClone(int err = 0, std::function<void()> before = {});
  // Writing back the volume of `name` ("" for every file) fails with `err`, without asking the
  // system.
  void FailWriteBack(const std::string& name, int err);
  // How often the faults of `kind` fired ("write", "read", "short", "direct", "align",
  // "submit", "close", "meta", "resize", "open", "remove", "rename", "opendir", "stream",
  // "writeback", "syncdir"), and three observations: "ext", every call that reads or sets extended
  // data (ACLs, owners, attributes, streams, the volume probe); "after-queued", a synchronous write
  // of a file that had queued writes; and "overtake", one made while a queued write of the same
  // file was still in flight.
  int Fired(const std::string& kind) const;

  // Forcing the names of the directory `name` to the device (SyncDir) fails with `err`, the
  // first `times` times (every time when negative).
  void FailSyncDir(const std::string& name, int err, int times = -1);

  // ---- The order of a move.

  // Every call that names, syncs or removes an entry is recorded with its whole path, whatever
  // SetLogPrefix says: "mkdir P" (also each directory MakeDirectories made), "create P", "link P"
  // (an unnamed file named), "symlink P", "hardlink P", "sync P" (a file's data forced to the
  // device), "syncdir P", "remove P", "rmdir P", "rename P" (an entry renamed to P).
  std::vector<std::string> Calls() const;
  // Checks the recorded calls of a move of `srcRoot` whose copy is `dstRoot` (the same relative
  // paths below it): every removal of a source entry must come after the copy was made durable,
  // that is after the sync of its data (any name of the same file, for a regular file), the sync
  // of the directory holding its name after that name was made, and, for each directory the job
  // made on the way to it, the sync of the directory holding that one after it was made. A
  // directory's removal needs the same for the directories the job made (itself included).
  // Returns one line per removal that broke the rule (none: the order is sound). Call it once
  // the job ended and the destination is as the job left it.
  std::vector<std::string> MoveOrderFaults(const std::string& srcRoot,
                                           const std::string& dstRoot) const;

  // ---- The clock.

  // Time stands still except that every read or write advances it by `msPerIo` and every sleep
  // by its length; sleeping yields for a moment only. Tests of the speed control run fast and
  // measure what the engine asked for, not what the machine did.
  void UseVirtualClock(uint64_t msPerIo);
  // Milliseconds of sleep asked for by the thread that created destination files (the writer).
  uint64_t WriterSleptMs() const;
  // Whether the writer thread put itself into the idle I/O class.
  bool WriterWentBackground() const;

  // ---- What happened.

  // The calls that change the destination and the reads of sources, in the order they were
  // made by all threads: "mkdirs P", "mkdir P", "create P", "times P", "read P", "writeback P"
  // (the write-back of the volume of file P; each path relative to the prefix given to
  // SetLogPrefix; other paths are not logged). Entries named inside an open directory are shown
  // with that directory's whole path.
  void SetLogPrefix(const std::string& prefix);
  std::vector<std::string> Log() const;
  // The whole path of an entry, also of one named inside a directory opened through OpenDir.
  std::string WholePath(const platform::PathAt& path) const;
  int64_t BytesRead(const std::string& name) const;
  int Writes(const std::string& name) const;
  // Bytes of the writes of `name` handed to the system (synchronous and queued).
  int64_t BytesWritten(const std::string& name) const;
  // Whether `name` (a path ending) was opened for reading, and whether directly, the last
  // time it was: -1 never, 0 through the cache, 1 directly.
  int ReadOpenedDirect(const std::string& name) const;
  // The paths the engine changed the mode of (SetPathMode), with the mode, in order.
  std::vector<std::pair<std::string, uint32_t>> ModeChanges() const;

  // ---- Env.
  Result<platform::File> OpenRead(const platform::PathAt& path,
                                  const platform::OpenReadOptions& opt) override;
  Result<platform::File> OpenWrite(const platform::PathAt& path,
                                   const platform::OpenWriteOptions& opt) override;
  Result<size_t> ReadAt(const platform::File& file, void* buf, size_t len, int64_t off) override;
  Status WriteAt(const platform::File& file, const void* buf, size_t len, int64_t off) override;
  Status Allocate(const platform::File& file, int64_t size) override;
  Status SetTimes(const platform::File& file, int64_t lastAccessTime,
                  int64_t lastWriteTime) override;
  Status SetMode(const platform::File& file, uint32_t mode) override;
  Status Truncate(const platform::File& file, int64_t size) override;
  Status Close(platform::File* file) override;
  std::unique_ptr<platform::AsyncIo> NewAsyncIo(unsigned depth) override;
  bool MayCloneBetween(const platform::VolumeInfo& src, const platform::VolumeInfo& dst) override;
  Status CloneFile(const platform::File& dst, const platform::File& src) override;
  Result<platform::Dir> OpenDir(const platform::PathAt& path, bool followLinks) override;
  Status MakeDirectory(const platform::PathAt& path, uint32_t mode) override;
  Status MakeDirectories(const std::string& path) override;
  Status SetPathTimes(const platform::PathAt& path, int64_t lastAccessTime,
                      int64_t lastWriteTime) override;
  Status SetPathMode(const platform::PathAt& path, uint32_t mode) override;
  Status Sync(const platform::File& file) override;
  Status WriteBackVolume(const platform::File& file) override;
  Status RemoveFile(const platform::PathAt& path) override;
  Status SyncDir(const platform::PathAt& path) override;
  Status LinkAs(const platform::File& file, const platform::PathAt& to, bool replace) override;
  Status CreateSymlink(const std::string& target, const platform::PathAt& link) override;
  Status CreateHardLink(const platform::PathAt& existing,
                        const platform::PathAt& linkPath) override;
  Status RemoveDir(const platform::PathAt& path) override;
  Status RenameNoReplace(const platform::PathAt& from, const platform::PathAt& to) override;
  Status RenameFile(const platform::PathAt& from, const platform::PathAt& to) override;
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  void SetThreadBackgroundIo(bool on) override;
  Status CaptureSecurityBlock(platform::NativeHandle h, std::string* block) override;
  Status CaptureEaBlock(platform::NativeHandle h, std::string* block,
                        std::vector<platform::XattrProblem>* unreadable) override;
  Status ListStreams(platform::NativeHandle h, std::vector<platform::StreamInfo>* streams) override;
  Result<size_t> ReadStream(platform::NativeHandle h, std::string_view name, void* buf,
                            size_t capacity) override;
  Status ApplySecurityBlock(platform::NativeHandle h, std::string_view block,
                            const platform::SecurityApplyPlan& plan,
                            platform::SecurityApplyResult* result) override;
  Status ApplyEaBlock(platform::NativeHandle h, std::string_view block, uint32_t skipNamespaces,
                      platform::XattrApplyResult* result) override;
  Status WriteStream(platform::NativeHandle h, std::string_view name,
                     std::string_view value) override;
  Status RemoveStreamsExcept(platform::NativeHandle h,
                             const std::vector<std::string>& keep) override;
  Result<platform::VolumeCaps> QueryVolumeCaps(const std::string& dir, uint32_t probes) override;

 private:
  friend class FaultAsyncIo;
  struct Rule {
    std::string name;
    int64_t value = 0;
    int err = 0;
  };

  std::string PathOf(const platform::File& file) const;
  void Record(const char* what, const std::string& path);
  void RecordCall(const char* what, const std::string& path);
  void Count(const std::string& kind);
  void Tick();
  // Decisions shared by the synchronous and the queued paths; each counts what it decides.
  int ReadFault(const std::string& path, int64_t off, size_t len);
  int WriteFault(const std::string& path, int64_t off, size_t len);
  size_t ShortenedWrite(const std::string& path, size_t len);
  int SubmitFault(bool write, size_t len);
  int CountedFault(std::vector<Rule>* rules, const std::string& path, const char* kind);
  void BeforeRead(const std::string& path);
  void BeforeOpen(const std::string& path);
  void BeforeRemove();
  void WriteStarted(const std::string& path);
  void WriteEnded(const std::string& path);
  void BeforeWrite(const std::string& path, int64_t bytes);

  mutable std::mutex mu_;
  std::map<intptr_t, std::string> paths_;         // open files by handle
  std::map<intptr_t, std::string> dirPaths_;      // directories opened through OpenDir, by handle
  std::map<std::string, bool> readOpenedDirect_;  // by whole path
  std::vector<Rule> failWrites_, failReads_, shortWrites_, refuseDirect_, alignReads_, failClose_,
      failMeta_, resize_;
  std::map<std::string, std::function<void()>> writeHooks_, openReadHooks_;
  std::vector<Rule> failRemove_, failRename_, failOpenDir_, failStream_, failWriteBack_;
  std::function<void()> removeHook_;
  std::function<void()> hardLinkHook_;
  std::map<std::string, std::function<void(const platform::File&)>> syncHooks_;
  std::map<std::string, int64_t> bytesWritten_;
  std::vector<std::pair<std::string, uint32_t>> modeChanges_;
  std::map<std::string, std::function<void()>> openHooks_;
  std::map<std::string, std::function<void()>> renameHooks_;
  void BeforeRename(const std::string& name);
  int64_t submitLimit_[2] = {-1, -1};
  bool emulateClone_ = false;
  int cloneErr_ = 0;
  std::function<void()> beforeClone_;
  int submitErr_[2] = {0, 0};
  std::map<std::string, int> fired_;
  std::map<std::string, int> readCount_, writeCount_;
  std::map<std::string, int> queuedWrites_;  // in flight, by path (once written queued)
  std::map<std::string, int64_t> bytesRead_;
  std::set<std::string> resized_;
  bool virtualClock_ = false;
  uint64_t msPerIo_ = 0;
  uint64_t now_ = 1000;
  std::thread::id writerThread_;
  std::map<std::thread::id, uint64_t> slept_;
  std::set<std::thread::id> background_;
  std::string logPrefix_;
  std::vector<std::string> log_;
  std::vector<Rule> failSyncDir_;
  std::vector<std::string> calls_;
};

}  // namespace tvc::testing
