// Env::Default(): the engine's calls go straight to platform/.
#include "engine/env.h"
#include "platform/clone.h"
#include "platform/cpu.h"
#include "platform/ext_data.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "platform/volume_caps.h"
#include "platform/write_back.h"
#include "platform/xattr.h"

namespace tvc {
namespace {

using platform::PathAt;

// Holds no state of its own: each override passes its arguments to one platform call and returns
// that call's answer, so the single shared instance can serve every engine thread; EvictCache and
// NowFileTime are the two that combine two platform calls.
class DefaultEnv final : public Env {
 public:
  Result<platform::File> OpenRead(const PathAt& path,
                                  const platform::OpenReadOptions& opt) override {
    return platform::File::OpenRead(path, opt);
  }
  Result<platform::File> OpenWrite(const PathAt& path,
                                   const platform::OpenWriteOptions& opt) override {
    return platform::File::OpenWrite(path, opt);
  }
  // Answers from the open handle, whereas GetMeta below names the entry by path and may follow a
  // link.
  Result<platform::FileMeta> Meta(const platform::File& file) override { return file.Meta(); }
  Result<size_t> ReadAt(const platform::File& file, void* buf, size_t len, int64_t off) override {
    return file.ReadAt(buf, len, off);
  }
  Status WriteAt(const platform::File& file, const void* buf, size_t len, int64_t off) override {
    return file.WriteAt(buf, len, off);
  }
  Status Truncate(const platform::File& file, int64_t size) override { return file.Truncate(size); }
  Status Allocate(const platform::File& file, int64_t size) override { return file.Allocate(size); }
  Status SetTimes(const platform::File& file, int64_t lastAccessTime,
                  int64_t lastWriteTime) override {
    return file.SetTimes(lastAccessTime, lastWriteTime);
  }
  Status SetMode(const platform::File& file, uint32_t mode) override { return file.SetMode(mode); }
  Status LinkAs(const platform::File& file, const PathAt& to, bool replace) override {
    return file.LinkAs(to, replace);
  }
  Status Sync(const platform::File& file) override { return file.Sync(); }
  // Takes a pointer, unlike the other file calls, because closing changes the File object itself.
  Status Close(platform::File* file) override { return file->Close(); }
  // The caller owns the returned object; depth is passed through unchanged.
  std::unique_ptr<platform::AsyncIo> NewAsyncIo(unsigned depth) override {
    return platform::AsyncIo::Create(depth);
  }
  Status EvictCache(const platform::File& file) override {
    // Data is written back before the pages are dropped, so nothing unwritten is discarded;
    // DropCache runs even when SyncData fails and its outcome is not checked, so the status
    // returned is that of SyncData alone.
    Status s = file.SyncData();
    file.DropCache();
    return s;
  }
  bool MayCloneBetween(const platform::VolumeInfo& src, const platform::VolumeInfo& dst) override {
    return platform::MayCloneBetween(src, dst);
  }
  Status CloneFile(const platform::File& dst, const platform::File& src) override {
    return platform::CloneFileData(dst, src);
  }
  Status WriteBackVolume(const platform::File& file) override {
    return platform::WriteBackVolume(file);
  }
  Result<platform::Dir> OpenDir(const PathAt& path, bool followLinks) override {
    return platform::Dir::Open(path, followLinks);
  }
  Result<platform::FileMeta> GetMeta(const PathAt& path, bool followLinks) override {
    return platform::GetMeta(path, followLinks);
  }
  Status ListDir(const PathAt& dir, std::vector<platform::DirEntry>* out) override {
    return platform::ListDir(dir, out);
  }
  Status MakeDirectory(const PathAt& path, uint32_t mode) override {
    return platform::MakeDirectory(path, mode);
  }
  // Takes a plain string rather than a PathAt, so it cannot be anchored in an open directory.
  Status MakeDirectories(const std::string& path) override {
    return platform::MakeDirectories(path);
  }
  Status RemoveFile(const PathAt& path) override { return platform::RemoveFile(path); }
  Status RemoveDir(const PathAt& path) override { return platform::RemoveDir(path); }
  // The engine's SyncDir is platform::SyncDirectory under another name; DurableNames relies on it
  // to force new names in a directory to the device.
  Status SyncDir(const PathAt& path) override { return platform::SyncDirectory(path); }
  Status RenameFile(const PathAt& from, const PathAt& to) override {
    return platform::RenameFile(from, to);
  }
  Status RenameNoReplace(const PathAt& from, const PathAt& to) override {
    return platform::RenameNoReplace(from, to);
  }
  Result<platform::DirWatch> WatchDir(const PathAt& dir) override {
    return platform::DirWatch::Start(dir);
  }
  Result<std::string> ReadSymlink(const PathAt& path) override {
    return platform::ReadSymlink(path);
  }
  Status CreateSymlink(const std::string& target, const PathAt& link) override {
    return platform::CreateSymlink(target, link);
  }
  // The arguments keep their order: the existing file first, then the new name that will refer to
  // it.
  Status CreateHardLink(const platform::PathAt& existing,
                        const platform::PathAt& linkPath) override {
    return platform::MakeHardLink(existing, linkPath);
  }
  Status SetPathTimes(const PathAt& path, int64_t lastAccessTime, int64_t lastWriteTime) override {
    return platform::SetPathTimes(path, lastAccessTime, lastWriteTime);
  }
  Status SetPathMode(const PathAt& path, uint32_t mode) override {
    return platform::SetPathMode(path, mode);
  }
  // The attribute calls take whole path strings, not PathAt, so they cannot be resolved inside an
  // open directory handle.
  Status GetXattr(const std::string& path, std::string_view name, std::string* value) override {
    return platform::GetXattr(path, name, value);
  }
  Status SetXattr(const std::string& path, std::string_view name, std::string_view value) override {
    return platform::SetXattr(path, name, value);
  }
  Status RemoveXattr(const std::string& path, std::string_view name) override {
    return platform::RemoveXattr(path, name);
  }
  // The extended-data calls work on the native handle of an already open entry rather than on a
  // path.
  Status CaptureSecurityBlock(platform::NativeHandle h, std::string* block) override {
    return platform::CaptureSecurityBlock(h, block);
  }
  Status CaptureEaBlock(platform::NativeHandle h, std::string* block,
                        std::vector<platform::XattrProblem>* unreadable) override {
    return platform::CaptureEaBlock(h, block, unreadable);
  }
  Status ListStreams(platform::NativeHandle h,
                     std::vector<platform::StreamInfo>* streams) override {
    return platform::ListStreams(h, streams);
  }
  Result<size_t> ReadStream(platform::NativeHandle h, std::string_view name, void* buf,
                            size_t capacity) override {
    return platform::ReadStream(h, name, buf, capacity);
  }
  Status ApplySecurityBlock(platform::NativeHandle h, std::string_view block,
                            const platform::SecurityApplyPlan& plan,
                            platform::SecurityApplyResult* result) override {
    return platform::ApplySecurityBlock(h, block, plan, result);
  }
  Status ApplyEaBlock(platform::NativeHandle h, std::string_view block, uint32_t skipNamespaces,
                      platform::XattrApplyResult* result) override {
    return platform::ApplyEaBlock(h, block, skipNamespaces, result);
  }
  Status WriteStream(platform::NativeHandle h, std::string_view name,
                     std::string_view value) override {
    return platform::WriteStream(h, name, value);
  }
  Status RemoveStreamsExcept(platform::NativeHandle h,
                             const std::vector<std::string>& keep) override {
    return platform::RemoveStreamsExcept(h, keep);
  }
  Result<platform::VolumeCaps> QueryVolumeCaps(const std::string& dir, uint32_t probes) override {
    return platform::QueryVolumeCaps(dir, probes);
  }
  Result<std::string> AbsolutePath(const std::string& path) override {
    return platform::AbsolutePath(path);
  }
  Result<platform::VolumeInfo> QueryVolume(const std::string& path) override {
    return platform::QueryVolume(path);
  }
  // A monotonic tick count in milliseconds; its starting point has no meaning, so callers only
  // compare two readings.
  uint64_t NowMs() override { return platform::TickCount64(); }
  int64_t NowFileTime() override {
    // Built from whole Unix seconds, so the value has no fraction of a second and two calls within
    // the same second return the same value.
    return platform::FileTimeFromUnix(platform::NowUnixSeconds(), 0);
  }
  void SleepMs(uint32_t ms) override { platform::SleepMs(ms); }
  // These two affect only the thread that calls them, so each engine thread must make the call for
  // itself.
  void SetThreadBackgroundIo(bool on) override { platform::SetThreadBackgroundIo(on); }
  bool SetThreadCpu(int cpu) override { return platform::SetThreadCpu(cpu); }
};

}  // namespace

Env* Env::Default() {
  // A function-local static: built on the first call (the language makes that first construction
  // safe between threads) and kept until the process ends, so every caller gets the same pointer.
  static DefaultEnv env;
  return &env;
}

}  // namespace tvc
