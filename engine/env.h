// Env: everything the copy engine asks of the operating system, behind one interface.
//
// The engine never calls platform/ directly: files, entries, listings, volumes, asynchronous
// I/O, the clock and sleeping all go through the Env given to Tarvo. Env::Default() forwards
// to platform/; a test wraps it (EnvWrapper) to fail chosen calls on demand and so reach the
// engine's recovery paths (a full disk, a refused submission, a short write, a file that
// changes while it is read), or to run the clock without waiting.
//
// Entries are named by platform::PathAt: a whole path, or a name inside an open directory
// (OpenDir), so that a walk through directory handles needs no new operations.
//
// Extended attributes are reached by path (platform/xattr.h), for the verification record kept
// with a verified file.
//
// Every operation may be called from any engine thread at the same time, on distinct objects
// (one File or AsyncIo is used by one thread at a time). Each returns what the platform call
// returns; the contracts are those of platform/file.h, platform/fs.h, platform/async_io.h,
// platform/volume.h and platform/time.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async_io.h"
#include "platform/dir_watch.h"
#include "platform/ext_data.h"
#include "platform/file.h"
#include "platform/path_at.h"
#include "platform/status.h"
#include "platform/volume.h"
#include "platform/volume_caps.h"

namespace tvc {

class Env {
 public:
  virtual ~Env() = default;

  // The environment of the running system. Lives for the whole process.
  static Env* Default();

  // ---- files (platform::File)
  virtual Result<platform::File> OpenRead(const platform::PathAt& path,
                                          const platform::OpenReadOptions& opt) = 0;
  virtual Result<platform::File> OpenWrite(const platform::PathAt& path,
                                           const platform::OpenWriteOptions& opt) = 0;
  virtual Result<platform::FileMeta> Meta(const platform::File& file) = 0;
  virtual Result<size_t> ReadAt(const platform::File& file, void* buf, size_t len, int64_t off) = 0;
  virtual Status WriteAt(const platform::File& file, const void* buf, size_t len, int64_t off) = 0;
  virtual Status Truncate(const platform::File& file, int64_t size) = 0;
  virtual Status Allocate(const platform::File& file, int64_t size) = 0;
  virtual Status SetTimes(const platform::File& file, int64_t lastAccessTime,
                          int64_t lastWriteTime) = 0;
  virtual Status SetMode(const platform::File& file, uint32_t mode) = 0;
  // Names a file opened `unnamed` (platform::File::LinkAs).
  virtual Status LinkAs(const platform::File& file, const platform::PathAt& to, bool replace) = 0;
  // Forces the file's written data to the device.
  virtual Status Sync(const platform::File& file) = 0;
  // Closes *file (it is closed afterwards whatever the result).
  virtual Status Close(platform::File* file) = 0;
  // Several reads or writes in flight for one thread.
  virtual std::unique_ptr<platform::AsyncIo> NewAsyncIo(unsigned depth) = 0;
  // Writes the file's cached data to the device and drops its cached pages, so that a buffered
  // read that follows comes from the device where the volume has one (platform::File::SyncData
  // and DropCache). Fails when the data cannot be written back.
  virtual Status EvictCache(const platform::File& file) = 0;
  // Extent cloning (platform/clone.h): whether volume `src` may clone onto `dst`, and the
  // clone of a whole file's data.
  virtual bool MayCloneBetween(const platform::VolumeInfo& src,
                               const platform::VolumeInfo& dst) = 0;
  virtual Status CloneFile(const platform::File& dst, const platform::File& src) = 0;
  // Writes the cached data of the whole volume that holds `file` to the device and waits
  // (platform::WriteBackVolume; kNotSupported where the system has no such request).
  virtual Status WriteBackVolume(const platform::File& file) = 0;

  // ---- entries (platform/fs.h, platform/file.h)
  virtual Result<platform::Dir> OpenDir(const platform::PathAt& path, bool followLinks) = 0;
  virtual Result<platform::FileMeta> GetMeta(const platform::PathAt& path, bool followLinks) = 0;
  virtual Status ListDir(const platform::PathAt& dir, std::vector<platform::DirEntry>* out) = 0;
  virtual Status MakeDirectory(const platform::PathAt& path, uint32_t mode) = 0;
  virtual Status MakeDirectories(const std::string& path) = 0;
  virtual Status RemoveFile(const platform::PathAt& path) = 0;
  virtual Status RemoveDir(const platform::PathAt& path) = 0;
  // Forces the names made in the directory to the device (platform::SyncDirectory).
  virtual Status SyncDir(const platform::PathAt& path) = 0;
  virtual Status RenameFile(const platform::PathAt& from, const platform::PathAt& to) = 0;
  // Renames only to a free name ("exists" error otherwise).
  virtual Status RenameNoReplace(const platform::PathAt& from, const platform::PathAt& to) = 0;
  // Watches a directory for entries leaving it (platform/dir_watch.h).
  virtual Result<platform::DirWatch> WatchDir(const platform::PathAt& dir) = 0;
  virtual Result<std::string> ReadSymlink(const platform::PathAt& path) = 0;
  virtual Status CreateSymlink(const std::string& target, const platform::PathAt& link) = 0;
  // A hard link `linkPath` to the file `existing` (platform::MakeHardLink).
  virtual Status CreateHardLink(const platform::PathAt& existing,
                                const platform::PathAt& linkPath) = 0;
  virtual Status SetPathTimes(const platform::PathAt& path, int64_t lastAccessTime,
                              int64_t lastWriteTime) = 0;
  virtual Status SetPathMode(const platform::PathAt& path, uint32_t mode) = 0;

  // ---- extended attributes of an entry, never following a link (platform/xattr.h)
  virtual Status GetXattr(const std::string& path, std::string_view name, std::string* value) = 0;
  virtual Status SetXattr(const std::string& path, std::string_view name,
                          std::string_view value) = 0;
  virtual Status RemoveXattr(const std::string& path, std::string_view name) = 0;

  // ---- extended data of open entries, only with the ACL and stream options
  // (platform/ext_data.h, platform/volume_caps.h; docs/extdata.md): a copy without them calls
  // none of these, so it never reads or sets an ACL, an owner or an attribute.
  virtual Status CaptureSecurityBlock(platform::NativeHandle h, std::string* block) = 0;
  virtual Status CaptureEaBlock(platform::NativeHandle h, std::string* block,
                                std::vector<platform::XattrProblem>* unreadable) = 0;
  virtual Status ListStreams(platform::NativeHandle h,
                             std::vector<platform::StreamInfo>* streams) = 0;
  virtual Result<size_t> ReadStream(platform::NativeHandle h, std::string_view name, void* buf,
                                    size_t capacity) = 0;
  virtual Status ApplySecurityBlock(platform::NativeHandle h, std::string_view block,
                                    const platform::SecurityApplyPlan& plan,
                                    platform::SecurityApplyResult* result) = 0;
  virtual Status ApplyEaBlock(platform::NativeHandle h, std::string_view block,
                              uint32_t skipNamespaces, platform::XattrApplyResult* result) = 0;
  virtual Status WriteStream(platform::NativeHandle h, std::string_view name,
                             std::string_view value) = 0;
  virtual Status RemoveStreamsExcept(platform::NativeHandle h,
                                     const std::vector<std::string>& keep) = 0;
  virtual Result<platform::VolumeCaps> QueryVolumeCaps(const std::string& dir, uint32_t probes) = 0;

  // ---- paths and volumes
  virtual Result<std::string> AbsolutePath(const std::string& path) = 0;
  virtual Result<platform::VolumeInfo> QueryVolume(const std::string& path) = 0;

  // ---- time and scheduling
  // Milliseconds of a monotonic clock (differences only).
  virtual uint64_t NowMs() = 0;
  // The wall clock (FILETIME scale, whole seconds), for entries the engine makes up itself.
  virtual int64_t NowFileTime() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Puts the calling thread into (or out of) the idle I/O class.
  virtual void SetThreadBackgroundIo(bool on) = 0;
  // Pins the calling thread to logical processor `cpu`; false when the system refuses.
  virtual bool SetThreadCpu(int cpu) = 0;
};

// Forwards every call to another Env; a test derives from it and overrides what it fails.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  Result<platform::File> OpenRead(const platform::PathAt& path,
                                  const platform::OpenReadOptions& opt) override {
    return target_->OpenRead(path, opt);
  }
  Result<platform::File> OpenWrite(const platform::PathAt& path,
                                   const platform::OpenWriteOptions& opt) override {
    return target_->OpenWrite(path, opt);
  }
  Result<platform::FileMeta> Meta(const platform::File& file) override {
    return target_->Meta(file);
  }
  Result<size_t> ReadAt(const platform::File& file, void* buf, size_t len, int64_t off) override {
    return target_->ReadAt(file, buf, len, off);
  }
  Status WriteAt(const platform::File& file, const void* buf, size_t len, int64_t off) override {
    return target_->WriteAt(file, buf, len, off);
  }
  Status Truncate(const platform::File& file, int64_t size) override {
    return target_->Truncate(file, size);
  }
  Status Allocate(const platform::File& file, int64_t size) override {
    return target_->Allocate(file, size);
  }
  Status SetTimes(const platform::File& file, int64_t lastAccessTime,
                  int64_t lastWriteTime) override {
    return target_->SetTimes(file, lastAccessTime, lastWriteTime);
  }
  Status SetMode(const platform::File& file, uint32_t mode) override {
    return target_->SetMode(file, mode);
  }
  Status LinkAs(const platform::File& file, const platform::PathAt& to, bool replace) override {
    return target_->LinkAs(file, to, replace);
  }
  Status Sync(const platform::File& file) override { return target_->Sync(file); }
  Status Close(platform::File* file) override { return target_->Close(file); }
  std::unique_ptr<platform::AsyncIo> NewAsyncIo(unsigned depth) override {
    return target_->NewAsyncIo(depth);
  }
  Status EvictCache(const platform::File& file) override { return target_->EvictCache(file); }
  bool MayCloneBetween(const platform::VolumeInfo& src, const platform::VolumeInfo& dst) override {
    return target_->MayCloneBetween(src, dst);
  }
  Status CloneFile(const platform::File& dst, const platform::File& src) override {
    return target_->CloneFile(dst, src);
  }
  Status WriteBackVolume(const platform::File& file) override {
    return target_->WriteBackVolume(file);
  }
  Result<platform::Dir> OpenDir(const platform::PathAt& path, bool followLinks) override {
    return target_->OpenDir(path, followLinks);
  }
  Result<platform::FileMeta> GetMeta(const platform::PathAt& path, bool followLinks) override {
    return target_->GetMeta(path, followLinks);
  }
  Status ListDir(const platform::PathAt& dir, std::vector<platform::DirEntry>* out) override {
    return target_->ListDir(dir, out);
  }
  Status MakeDirectory(const platform::PathAt& path, uint32_t mode) override {
    return target_->MakeDirectory(path, mode);
  }
  Status MakeDirectories(const std::string& path) override {
    return target_->MakeDirectories(path);
  }
  Status RemoveFile(const platform::PathAt& path) override { return target_->RemoveFile(path); }
  Status RemoveDir(const platform::PathAt& path) override { return target_->RemoveDir(path); }
  Status SyncDir(const platform::PathAt& path) override { return target_->SyncDir(path); }
  Status RenameFile(const platform::PathAt& from, const platform::PathAt& to) override {
    return target_->RenameFile(from, to);
  }
  Status RenameNoReplace(const platform::PathAt& from, const platform::PathAt& to) override {
    return target_->RenameNoReplace(from, to);
  }
  Result<platform::DirWatch> WatchDir(const platform::PathAt& dir) override {
    return target_->WatchDir(dir);
  }
  Result<std::string> ReadSymlink(const platform::PathAt& path) override {
    return target_->ReadSymlink(path);
  }
  Status CreateSymlink(const std::string& target, const platform::PathAt& link) override {
    return target_->CreateSymlink(target, link);
  }
  Status CreateHardLink(const platform::PathAt& existing,
                        const platform::PathAt& linkPath) override {
    return target_->CreateHardLink(existing, linkPath);
  }
  Status SetPathTimes(const platform::PathAt& path, int64_t lastAccessTime,
                      int64_t lastWriteTime) override {
    return target_->SetPathTimes(path, lastAccessTime, lastWriteTime);
  }
  Status SetPathMode(const platform::PathAt& path, uint32_t mode) override {
    return target_->SetPathMode(path, mode);
  }
  Status GetXattr(const std::string& path, std::string_view name, std::string* value) override {
    return target_->GetXattr(path, name, value);
  }
  Status SetXattr(const std::string& path, std::string_view name, std::string_view value) override {
    return target_->SetXattr(path, name, value);
  }
  Status RemoveXattr(const std::string& path, std::string_view name) override {
    return target_->RemoveXattr(path, name);
  }
  Status CaptureSecurityBlock(platform::NativeHandle h, std::string* block) override {
    return target_->CaptureSecurityBlock(h, block);
  }
  Status CaptureEaBlock(platform::NativeHandle h, std::string* block,
                        std::vector<platform::XattrProblem>* unreadable) override {
    return target_->CaptureEaBlock(h, block, unreadable);
  }
  Status ListStreams(platform::NativeHandle h,
                     std::vector<platform::StreamInfo>* streams) override {
    return target_->ListStreams(h, streams);
  }
  Result<size_t> ReadStream(platform::NativeHandle h, std::string_view name, void* buf,
                            size_t capacity) override {
    return target_->ReadStream(h, name, buf, capacity);
  }
  Status ApplySecurityBlock(platform::NativeHandle h, std::string_view block,
                            const platform::SecurityApplyPlan& plan,
                            platform::SecurityApplyResult* result) override {
    return target_->ApplySecurityBlock(h, block, plan, result);
  }
  Status ApplyEaBlock(platform::NativeHandle h, std::string_view block, uint32_t skipNamespaces,
                      platform::XattrApplyResult* result) override {
    return target_->ApplyEaBlock(h, block, skipNamespaces, result);
  }
  Status WriteStream(platform::NativeHandle h, std::string_view name,
                     std::string_view value) override {
    return target_->WriteStream(h, name, value);
  }
  Status RemoveStreamsExcept(platform::NativeHandle h,
                             const std::vector<std::string>& keep) override {
    return target_->RemoveStreamsExcept(h, keep);
  }
  Result<platform::VolumeCaps> QueryVolumeCaps(const std::string& dir, uint32_t probes) override {
    return target_->QueryVolumeCaps(dir, probes);
  }
  Result<std::string> AbsolutePath(const std::string& path) override {
    return target_->AbsolutePath(path);
  }
  Result<platform::VolumeInfo> QueryVolume(const std::string& path) override {
    return target_->QueryVolume(path);
  }
  uint64_t NowMs() override { return target_->NowMs(); }
  int64_t NowFileTime() override { return target_->NowFileTime(); }
  void SleepMs(uint32_t ms) override { target_->SleepMs(ms); }
  void SetThreadBackgroundIo(bool on) override { target_->SetThreadBackgroundIo(on); }
  bool SetThreadCpu(int cpu) override { return target_->SetThreadCpu(cpu); }

 private:
  Env* target_;
};

}  // namespace tvc
