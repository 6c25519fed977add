/*
 * FaultEnv passes every Env call on to a wrapped target and, by rules set up front, makes chosen
 * calls fail, shortens writes, runs hooks, counts what fired and records a log and a call list.
 * Rules match by path suffix. A handle is linked to its path when it is opened, so later calls on
 * that handle can be matched, and the link is dropped at Close. FaultAsyncIo applies the same
 * checks to queued reads and writes, and a failed one gets a made-up completion instead of
 * reaching the kernel. An optional virtual clock advances with I/O and sleeps. MoveOrderFaults
 * replays the call list to check that nothing in the source was removed before its copy was
 * durable.
 */
#include "tests/engine/fault_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>

#include "platform/time.h"

namespace tvc::testing {

namespace {

// A plain suffix test with no separator check, so name "b.dat" matches both "/x/b.dat" and
// "/x/ab.dat". An empty name matches every path.
bool EndsWith(const std::string& path, const std::string& name) {
  return path.size() >= name.size() &&
         path.compare(path.size() - name.size(), name.size(), name) == 0;
}

}  // namespace

// ------------------------------------------------------------------------------ asynchronous

// The real back-end, with faults: a read or write that is to fail never reaches the kernel;
// its completion is handed out by the next Wait instead.
class FaultAsyncIo final : public platform::AsyncIo {
 public:
  // The FaultEnv is used on every submission and every Wait, so it has to stay alive as long as
  // this object does.
  FaultAsyncIo(FaultEnv* env, std::unique_ptr<platform::AsyncIo> real)
      : env_(env), real_(std::move(real)) {}

  const char* name() const override { return real_->name(); }

  // The order matters. The size limit is checked first and fails the call at once, before the read
  // is counted. Next, BeforeRead ticks the clock, applies any resize and logs the read. Last,
  // ReadFault counts the read and picks a failure.
  Status SubmitRead(const platform::File& file, void* buf, size_t len, int64_t off,
                    uint64_t tag) override {
    if (int err = env_->SubmitFault(false, len)) return Status::Error(err, "submit read");
    std::string path = env_->PathOf(file);
    env_->BeforeRead(path);
    if (int err = env_->ReadFault(path, off, len)) {
      // The completion carries the tag and the negated error. Submission still reports success, so
      // the caller only sees the failure when Wait hands this completion out.
      fake_.push_back({tag, -err});
      return Status::Ok();
    }
    return real_->SubmitRead(file, buf, len, off, tag);
  }

  // Same order as SubmitRead. A write is also tracked from submission until its completion is
  // handed out, so that a synchronous WriteAt on the same path can tell that a queued write is
  // still pending.
  Status SubmitWrite(const platform::File& file, const void* buf, size_t len, int64_t off,
                     uint64_t tag) override {
    if (int err = env_->SubmitFault(true, len)) return Status::Error(err, "submit write");
    std::string path = env_->PathOf(file);
    env_->BeforeWrite(path, static_cast<int64_t>(len));
    if (int err = env_->WriteFault(path, off, len)) {
      fake_.push_back({tag, -err});
      Started(tag, path);
      return Status::Ok();
    }
    // ShortenedWrite compares against the write count that WriteFault has just raised, so this
    // write counts as the nth. BytesWritten has already added the full length, even when fewer
    // bytes reach the kernel.
    Status s = real_->SubmitWrite(file, buf, env_->ShortenedWrite(path, len), off, tag);
    // Tracked only when the real submit succeeds, because a failed submit yields no completion and
    // the pending count would never come back down.
    if (s.ok()) Started(tag, path);
    return s;
  }

  // Made-up completions are handed out first and without waiting, in the order they were queued.
  // The timeout applies only when none are queued.
  bool Wait(int timeoutMs, platform::IoCompletion* out) override {
    if (!fake_.empty()) {
      *out = fake_.front();
      fake_.pop_front();
      Ended(out->tag);
      return true;
    }
    // Ended is called for every tag handed out. Tags that were not tracked writes, such as reads,
    // are ignored there.
    if (!real_->Wait(timeoutMs, out)) return false;
    Ended(out->tag);
    return true;
  }

  // Made-up completions are included so that a caller draining until nothing is in flight also
  // collects them.
  unsigned InFlight() const override {
    return real_->InFlight() + static_cast<unsigned>(fake_.size());
  }

  // Every tracked write is reported as ended, so the pending count per path returns to where it
  // was before these writes.
  void CancelAll() override {
    fake_.clear();
    real_->CancelAll();
    for (const auto& [tag, path] : writes_) env_->WriteEnded(path);
    writes_.clear();
  }

 private:
  // Queued writes, from submission until their completion is handed out.
  void Started(uint64_t tag, const std::string& path) {
    writes_[tag] = path;
    env_->WriteStarted(path);
  }
  // An unknown tag is a no-op. This covers reads and writes whose real submission failed.
  void Ended(uint64_t tag) {
    auto it = writes_.find(tag);
    if (it == writes_.end()) return;
    env_->WriteEnded(it->second);
    writes_.erase(it);
  }

  FaultEnv* const env_;
  std::unique_ptr<platform::AsyncIo> real_;
  // Failed operations waiting for Wait, kept first in, first out.
  std::deque<platform::IoCompletion> fake_;
  // Tag to path for queued writes that have not yet been handed out by Wait.
  std::map<uint64_t, std::string> writes_;
};

// ------------------------------------------------------------------------------ set-up

void FaultEnv::FailWritesFrom(const std::string& name, int64_t from, int err) {
  // The value is a byte offset. A write fails when its end passes it. With from 4096, a write at
  // offset 0 of 8192 bytes ends at 8192 and fails, while one of 4096 bytes passes. Allocate
  // compares its size with the same value.
  std::lock_guard<std::mutex> lk(mu_);
  failWrites_.push_back({name, from, err});
}
void FaultEnv::FailNthRead(const std::string& name, int n, int err) {
  // n is 1-based and counts reads of each full path, synchronous and queued together.
  // FailNthRead(name, 3) fails only the third read.
  std::lock_guard<std::mutex> lk(mu_);
  failReads_.push_back({name, n, err});
}
void FaultEnv::ShortenNthWrite(const std::string& name, int n) {
  // The error slot is unused. The value is the number of the write to shorten, and only queued
  // writes are shortened.
  std::lock_guard<std::mutex> lk(mu_);
  shortWrites_.push_back({name, n, 0});
}
void FaultEnv::RefuseDirectOpen(const std::string& name) {
  // Applies only to opens that ask for direct I/O, for reading or for writing.
  std::lock_guard<std::mutex> lk(mu_);
  refuseDirect_.push_back({name, 0, EINVAL});
}
void FaultEnv::RequireReadAlignment(const std::string& name, int64_t align) {
  // The value is the alignment. A read whose offset or length is not a multiple of it fails with
  // EINVAL. This is checked only when no FailNthRead rule fired for that read.
  std::lock_guard<std::mutex> lk(mu_);
  alignReads_.push_back({name, align, EINVAL});
}
void FaultEnv::LimitSubmission(bool write, int64_t maxBytes, int err) {
  // Indexed by the bool: slot false for reads, slot true for writes. A negative maxBytes turns the
  // limit off, and a submission of exactly maxBytes is still allowed.
  std::lock_guard<std::mutex> lk(mu_);
  submitLimit_[write] = maxBytes;
  submitErr_[write] = err;
}
void FaultEnv::FailClose(const std::string& name, int err) {
  // The real close still happens and the handle is forgotten. Only the returned status is
  // replaced.
  std::lock_guard<std::mutex> lk(mu_);
  failClose_.push_back({name, 0, err});
}
void FaultEnv::FailWriteBack(const std::string& name, int err) {
  // A value of -1 is never counted down by CountedFault, so every matching write-back fails.
  std::lock_guard<std::mutex> lk(mu_);
  failWriteBack_.push_back({name, -1, err});
}
void FaultEnv::FailWriteStream(const std::string& streamName, int err) {
  // Matched against the stream name exactly, not as a suffix.
  std::lock_guard<std::mutex> lk(mu_);
  failStream_.push_back({streamName, 0, err});
}
void FaultEnv::FailSetMeta(const std::string& name, int err) {
  // Used by SetTimes and SetMode on handles. It does not apply to SetPathTimes or SetPathMode.
  std::lock_guard<std::mutex> lk(mu_);
  failMeta_.push_back({name, 0, err});
}
void FaultEnv::ResizeBeforeFirstRead(const std::string& name, int64_t newSize) {
  // Applied once per full path, because resized_ remembers which paths were truncated. It happens
  // on disk just before the first read, synchronous or queued.
  std::lock_guard<std::mutex> lk(mu_);
  resize_.push_back({name, newSize, 0});
}
void FaultEnv::OnWrite(const std::string& name, std::function<void()> hook) {
  // Runs before every matching write and is never used up. A later call with the same name
  // replaces it.
  std::lock_guard<std::mutex> lk(mu_);
  writeHooks_[name] = std::move(hook);
}
void FaultEnv::OnOpenRead(const std::string& name, std::function<void()> hook) {
  // Runs on every matching OpenRead, after the one-shot BeforeFirstOpen hook.
  std::lock_guard<std::mutex> lk(mu_);
  openReadHooks_[name] = std::move(hook);
}
void FaultEnv::FailRemove(const std::string& name, int err, int times) {
  // times counts down with each failure. A negative value fails forever. The rule is matched only
  // against path.name, not the directory part.
  std::lock_guard<std::mutex> lk(mu_);
  failRemove_.push_back({name, times, err});
}
void FaultEnv::FailOpenDir(const std::string& name, int err, int times) {
  // Matched against the whole directory path with trailing slashes removed.
  std::lock_guard<std::mutex> lk(mu_);
  failOpenDir_.push_back({name, times, err});
}
void FaultEnv::OnRemove(std::function<void()> hook) {
  // A single hook shared by RemoveFile and RemoveDir. It runs before the fault check on every
  // call.
  std::lock_guard<std::mutex> lk(mu_);
  removeHook_ = std::move(hook);
}
void FaultEnv::OnHardLink(std::function<void()> hook) {
  std::lock_guard<std::mutex> lk(mu_);
  hardLinkHook_ = std::move(hook);
}
void FaultEnv::FailRename(const std::string& name, int err, int times) {
  // Matched against the source's path.name. Both rename calls share this list.
  std::lock_guard<std::mutex> lk(mu_);
  failRename_.push_back({name, times, err});
}
void FaultEnv::FailSyncDir(const std::string& name, int err, int times) {
  // Matched against the whole directory path.
  std::lock_guard<std::mutex> lk(mu_);
  failSyncDir_.push_back({name, times, err});
}
void FaultEnv::OnSync(const std::string& name, std::function<void(const platform::File&)> hook) {
  // The hook gets the handle and runs before the real sync, so it can change the file just before
  // it is flushed.
  std::lock_guard<std::mutex> lk(mu_);
  syncHooks_[name] = std::move(hook);
}
int64_t FaultEnv::BytesWritten(const std::string& name) const {
  // Adds up every path ending in name. Failed writes are included, and shortened writes count
  // their full length, because WriteFault adds the bytes before checking its rules.
  std::lock_guard<std::mutex> lk(mu_);
  int64_t n = 0;
  for (const auto& [path, bytes] : bytesWritten_)
    if (EndsWith(path, name)) n += bytes;
  return n;
}
int FaultEnv::ReadOpenedDirect(const std::string& name) const {
  // Returns -1 when no matching path was opened for reading. Otherwise it returns whether the
  // opened file reports direct I/O; when several paths match, the one visited last decides.
  std::lock_guard<std::mutex> lk(mu_);
  int found = -1;
  for (const auto& [path, direct] : readOpenedDirect_)
    if (EndsWith(path, name)) found = direct ? 1 : 0;
  return found;
}
std::vector<std::pair<std::string, uint32_t>> FaultEnv::ModeChanges() const {
  // Holds only SetPathMode calls, each with the bare path.name, recorded even when the call fails.
  std::lock_guard<std::mutex> lk(mu_);
  return modeChanges_;
}
void FaultEnv::BeforeFirstOpen(const std::string& name, std::function<void()> hook) {
  // One-shot. It is used by the first OpenRead or OpenDir whose path ends with name, and OpenWrite
  // never triggers it.
  std::lock_guard<std::mutex> lk(mu_);
  openHooks_[name] = std::move(hook);
}
void FaultEnv::BeforeFirstRename(const std::string& name, std::function<void()> hook) {
  // One-shot, looked up by the exact source name rather than by suffix.
  std::lock_guard<std::mutex> lk(mu_);
  renameHooks_[name] = std::move(hook);
}
// The hook is taken out under the lock and run after it is released. mu_ is not recursive, so a
// hook that calls back into this env would deadlock otherwise.
void FaultEnv::BeforeRename(const std::string& name) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = renameHooks_.find(name);
    if (it == renameHooks_.end()) return;
    hook = std::move(it->second);
    renameHooks_.erase(it);
  }
  hook();
}
void FaultEnv::EmulateClone(int err, std::function<void()> before) {
  // While on, every pair of volumes counts as able to clone. before runs on each clone and is not
  // used up.
  std::lock_guard<std::mutex> lk(mu_);
  emulateClone_ = true;
  cloneErr_ = err;
  beforeClone_ = std::move(before);
}

bool FaultEnv::MayCloneBetween(const platform::VolumeInfo& src, const platform::VolumeInfo& dst) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (emulateClone_) return true;
  }
  return EnvWrapper::MayCloneBetween(src, dst);
}

// Copies through target() directly, so no fault rule, counter or log of this env sees the clone's
// own reads and writes. For a 2.5 MiB source it reads 1, 1 and 0.5 MiB, then gets 0 and truncates
// dst to 2621440 bytes, which drops any longer old tail.
Status FaultEnv::CloneFile(const platform::File& dst, const platform::File& src) {
  std::function<void()> before;
  int err = 0;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!emulateClone_) return EnvWrapper::CloneFile(dst, src);
    Count("clone");
    before = beforeClone_;
    err = cloneErr_;
  }
  if (before) before();
  if (err) return Status::Error(err, "clone");
  // What a clone leaves: the source's bytes and size. The buffer is aligned for a source open
  // for direct I/O.
  constexpr size_t kPiece = 1 << 20;
  // The 1 MiB piece is a multiple of the 64 KiB alignment, as aligned_alloc needs.
  std::unique_ptr<char, decltype(&std::free)> buf(
      static_cast<char*>(std::aligned_alloc(64 * 1024, kPiece)), &std::free);
  int64_t off = 0;
  for (;;) {
    auto rd = target()->ReadAt(src, buf.get(), kPiece, off);
    if (!rd.ok()) return rd.status();
    if (rd.value() == 0) break;
    Status w = target()->WriteAt(dst, buf.get(), rd.value(), off);
    if (!w.ok()) return w;
    off += static_cast<int64_t>(rd.value());
  }
  return target()->Truncate(dst, off);
}

int FaultEnv::Fired(const std::string& kind) const {
  // Returns 0 for a kind that never fired. Kinds are the strings passed to Count, such as "read",
  // "write" or "rename".
  std::lock_guard<std::mutex> lk(mu_);
  auto it = fired_.find(kind);
  return it == fired_.end() ? 0 : it->second;
}
void FaultEnv::UseVirtualClock(uint64_t msPerIo) {
  // From here on NowMs returns now_. It moves forward by msPerIo on each read or write through
  // Tick, and by the full amount of each SleepMs.
  std::lock_guard<std::mutex> lk(mu_);
  virtualClock_ = true;
  msPerIo_ = msPerIo;
}
uint64_t FaultEnv::WriterSleptMs() const {
  // The writer is the thread of the most recent OpenWrite call, recorded even when that open was
  // refused or failed. The result is the total it asked SleepMs for, real or virtual.
  std::lock_guard<std::mutex> lk(mu_);
  auto it = slept_.find(writerThread_);
  return it == slept_.end() ? 0 : it->second;
}
bool FaultEnv::WriterWentBackground() const {
  // A thread is added when it turns background I/O on and is never removed when it turns it off.
  std::lock_guard<std::mutex> lk(mu_);
  return background_.count(writerThread_) > 0;
}
void FaultEnv::SetLogPrefix(const std::string& prefix) {
  // Only paths starting with this prefix are logged, with the prefix stripped. An empty prefix
  // turns logging off.
  std::lock_guard<std::mutex> lk(mu_);
  logPrefix_ = prefix;
}
std::vector<std::string> FaultEnv::Log() const {
  std::lock_guard<std::mutex> lk(mu_);
  return log_;
}
int64_t FaultEnv::BytesRead(const std::string& name) const {
  // Unlike BytesWritten, only reads that passed the fault checks are counted, because ReadFault
  // adds the bytes after its rules.
  std::lock_guard<std::mutex> lk(mu_);
  int64_t n = 0;
  for (const auto& [path, bytes] : bytesRead_)
    if (EndsWith(path, name)) n += bytes;
  return n;
}
int FaultEnv::Writes(const std::string& name) const {
  // Counts every write attempt, including ones that failed, summed over the matching paths.
  std::lock_guard<std::mutex> lk(mu_);
  int n = 0;
  for (const auto& [path, count] : writeCount_)
    if (EndsWith(path, name)) n += count;
  return n;
}

// ------------------------------------------------------------------------------ helpers

std::string FaultEnv::PathOf(const platform::File& file) const {
  // Gives an empty string for a handle not opened through this env. Such a handle matches only
  // rules with an empty name.
  std::lock_guard<std::mutex> lk(mu_);
  auto it = paths_.find(static_cast<intptr_t>(file.native()));
  return it == paths_.end() ? std::string() : it->second;
}

std::string FaultEnv::WholePath(const platform::PathAt& path) const {
  // A name with no directory is used as it stands. Otherwise the directory's path is taken from
  // the OpenDir that made it, and "?" is used if this env never saw it.
  if (path.dir == nullptr) return path.name;
  std::lock_guard<std::mutex> lk(mu_);
  auto it = dirPaths_.find(static_cast<intptr_t>(path.dir->native()));
  std::string base = it == dirPaths_.end() ? std::string("?") : it->second;
  if (path.isItself()) return base;
  return base + "/" + path.name;
}

void FaultEnv::Record(const char* what, const std::string& path) {
  std::lock_guard<std::mutex> lk(mu_);
  // compare(0, n, prefix) tests whether the path starts with the prefix.
  if (logPrefix_.empty() || path.compare(0, logPrefix_.size(), logPrefix_) != 0) return;
  log_.push_back(std::string(what) + " " + path.substr(logPrefix_.size()));
}

void FaultEnv::RecordCall(const char* what, const std::string& path) {
  std::lock_guard<std::mutex> lk(mu_);
  // Unfiltered "kind path" lines, which MoveOrderFaults splits at the first space.
  calls_.push_back(std::string(what) + " " + path);
}

void FaultEnv::Count(const std::string& kind) {
  ++fired_[kind];  // REQUIRES mu_
}

void FaultEnv::Tick() {
  std::lock_guard<std::mutex> lk(mu_);
  // Without the virtual clock this does nothing, and NowMs reads real time.
  if (virtualClock_) now_ += msPerIo_;
}

int FaultEnv::ReadFault(const std::string& path, int64_t off, size_t len) {
  std::lock_guard<std::mutex> lk(mu_);
  // The counter is raised before the rules are checked, so n is this read's 1-based number for the
  // exact path.
  int n = ++readCount_[path];
  for (const Rule& r : failReads_) {
    if (EndsWith(path, r.name) && n == r.value) {
      Count("read");
      return r.err;
    }
  }
  // The first matching rule wins, and read-number rules are checked before alignment rules.
  for (const Rule& r : alignReads_) {
    if (EndsWith(path, r.name) && (off % r.value != 0 || len % r.value != 0)) {
      Count("align");
      return r.err;
    }
  }
  // Only reached when no rule failed the read.
  bytesRead_[path] += static_cast<int64_t>(len);
  return 0;
}

int FaultEnv::WriteFault(const std::string& path, int64_t off, size_t len) {
  std::lock_guard<std::mutex> lk(mu_);
  // Both counters are raised before the rules are checked, so failed writes are counted too.
  ++writeCount_[path];
  bytesWritten_[path] += static_cast<int64_t>(len);
  for (const Rule& r : failWrites_) {
    // The first rule whose limit the write's end passes decides the error.
    if (EndsWith(path, r.name) && off + static_cast<int64_t>(len) > r.value) {
      Count("write");
      return r.err;
    }
  }
  return 0;
}

// A rule of `rules` that matches `path` and has failures left: its error (counted as `kind`).
int FaultEnv::CountedFault(std::vector<Rule>* rules, const std::string& path, const char* kind) {
  std::lock_guard<std::mutex> lk(mu_);
  for (Rule& r : *rules) {
    // Positive values are failures left and 0 means used up. A negative value is never counted
    // down, so it fails forever. With FailRename(name, err, 2), the first two renames fail and the
    // third goes through.
    if (!EndsWith(path, r.name) || r.value == 0) continue;
    if (r.value > 0) --r.value;
    Count(kind);
    return r.err;
  }
  return 0;
}

size_t FaultEnv::ShortenedWrite(const std::string& path, size_t len) {
  std::lock_guard<std::mutex> lk(mu_);
  for (const Rule& r : shortWrites_) {
    // Half the length, rounded down to 4096 bytes. 12288 gives 6144, then 4096. Anything under
    // 8192 gives 0 and is never shortened.
    size_t half = len / 2 / 4096 * 4096;
    if (EndsWith(path, r.name) && writeCount_[path] == r.value && half > 0) {
      Count("short");
      return half;
    }
  }
  return len;
}

int FaultEnv::SubmitFault(bool write, size_t len) {
  std::lock_guard<std::mutex> lk(mu_);
  // A limit of -1 or any negative number means no limit.
  if (submitLimit_[write] < 0 || static_cast<int64_t>(len) <= submitLimit_[write]) return 0;
  Count("submit");
  return submitErr_[write];
}

void FaultEnv::BeforeRead(const std::string& path) {
  Tick();
  int64_t newSize = -1;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (const Rule& r : resize_) {
      // insert fails once the path has been resized, so only the first matching rule applies, and
      // only on the first read.
      if (EndsWith(path, r.name) && resized_.insert(path).second) {
        Count("resize");
        newSize = r.value;
      }
    }
  }
  // The truncate runs outside the lock. A failure is reported as a non-fatal test failure, and the
  // read still goes ahead.
  if (newSize >= 0 && ::truncate(path.c_str(), newSize) != 0) ADD_FAILURE() << "truncate " << path;
  Record("read", path);
}

void FaultEnv::BeforeOpen(const std::string& path) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Only the first matching hook is used up by each open.
    for (auto it = openHooks_.begin(); it != openHooks_.end(); ++it) {
      if (EndsWith(path, it->first)) {
        hook = std::move(it->second);
        openHooks_.erase(it);
        Count("open");
        break;
      }
    }
  }
  if (hook) hook();
}

void FaultEnv::BeforeWrite(const std::string& path, int64_t bytes) {
  (void)bytes;
  Tick();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // The hook is copied, not removed. When several names match, the last one visited wins. It
    // runs outside the lock.
    for (const auto& [name, fn] : writeHooks_)
      if (EndsWith(path, name)) hook = fn;
  }
  if (hook) hook();
}

// ------------------------------------------------------------------------------ Env

Result<platform::File> FaultEnv::OpenRead(const platform::PathAt& path,
                                          const platform::OpenReadOptions& opt) {
  // Order: the one-shot hook, the hook run on every open, the direct refusal, then the real open.
  // Hooks run even when the open is then refused.
  std::string p = WholePath(path);
  BeforeOpen(p);
  std::function<void()> everyOpen;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& [name, fn] : openReadHooks_)
      if (EndsWith(p, name)) everyOpen = fn;
  }
  if (everyOpen) everyOpen();
  if (opt.direct) {
    std::lock_guard<std::mutex> lk(mu_);
    for (const Rule& r : refuseDirect_) {
      if (EndsWith(p, r.name)) {
        Count("direct");
        return Status::Error(r.err, "open " + p);
      }
    }
  }
  auto f = EnvWrapper::OpenRead(path, opt);
  if (f.ok()) {
    std::lock_guard<std::mutex> lk(mu_);
    // The handle is remembered so that later reads, syncs and closes on it can be matched by path.
    paths_[static_cast<intptr_t>(f->native())] = p;
    readOpenedDirect_[p] = f->direct();
  }
  return f;
}

Result<platform::File> FaultEnv::OpenWrite(const platform::PathAt& path,
                                           const platform::OpenWriteOptions& opt) {
  std::string p = WholePath(path);
  {
    std::lock_guard<std::mutex> lk(mu_);
    // The writer thread is set before the refusal check, so a refused open still counts as the
    // writer.
    writerThread_ = std::this_thread::get_id();
    if (opt.direct) {
      for (const Rule& r : refuseDirect_) {
        if (EndsWith(p, r.name)) {
          Count("direct");
          return Status::Error(r.err, "open " + p);
        }
      }
    }
  }
  auto f = EnvWrapper::OpenWrite(path, opt);
  if (f.ok()) {
    std::lock_guard<std::mutex> lk(mu_);
    paths_[static_cast<intptr_t>(f->native())] = p;
  }
  // A new file (also one made without a name, under the name it is meant to get), or an
  // existing one opened to be emptied (the writer empties it with Truncate).
  if (f.ok() && (opt.createNew || opt.truncate || opt.unnamed)) Record("create", p);
  // Only opens that make a new directory entry go to the call list. Emptying an existing name
  // makes no new entry.
  if (f.ok() && (opt.createNew || opt.unnamed)) RecordCall("create", p);
  return f;
}

Result<size_t> FaultEnv::ReadAt(const platform::File& file, void* buf, size_t len, int64_t off) {
  std::string path = PathOf(file);
  BeforeRead(path);
  // Same order as SubmitRead: clock tick, resize and log first, then the counted fault.
  if (int err = ReadFault(path, off, len)) return Status::Error(err, "read");
  return EnvWrapper::ReadAt(file, buf, len, off);
}

void FaultEnv::WriteStarted(const std::string& path) {
  std::lock_guard<std::mutex> lk(mu_);
  ++queuedWrites_[path];
}

void FaultEnv::WriteEnded(const std::string& path) {
  std::lock_guard<std::mutex> lk(mu_);
  --queuedWrites_[path];
}

Status FaultEnv::WriteAt(const platform::File& file, const void* buf, size_t len, int64_t off) {
  std::string path = PathOf(file);
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Any path that ever had a queued write has an entry here, even once its count is back to 0. A
    // positive count means a queued write is still pending.
    auto q = queuedWrites_.find(path);
    if (q != queuedWrites_.end()) {
      Count("after-queued");  // a synchronous write of a file that was written queued
      if (q->second > 0) Count("overtake");
    }
  }
  BeforeWrite(path, static_cast<int64_t>(len));
  if (int err = WriteFault(path, off, len)) return Status::Error(err, "write");
  return EnvWrapper::WriteAt(file, buf, len, off);
}

Status FaultEnv::Allocate(const platform::File& file, int64_t size) {
  std::string path = PathOf(file);
  {
    std::lock_guard<std::mutex> lk(mu_);
    // The requested size is compared with the same offset limit as writes, so preallocating past
    // it fails.
    for (const Rule& r : failWrites_) {
      if (EndsWith(path, r.name) && size > r.value) {
        Count("write");
        return Status::Error(r.err, "fallocate");
      }
    }
  }
  return EnvWrapper::Allocate(file, size);
}

Status FaultEnv::SetTimes(const platform::File& file, int64_t lastAccessTime,
                          int64_t lastWriteTime) {
  std::string path = PathOf(file);
  {
    std::lock_guard<std::mutex> lk(mu_);
    // The first matching rule fails the call before the target is asked.
    for (const Rule& r : failMeta_) {
      if (EndsWith(path, r.name)) {
        Count("meta");
        return Status::Error(r.err, "futimens");
      }
    }
  }
  return EnvWrapper::SetTimes(file, lastAccessTime, lastWriteTime);
}

Status FaultEnv::SetMode(const platform::File& file, uint32_t mode) {
  std::string path = PathOf(file);
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (const Rule& r : failMeta_) {
      if (EndsWith(path, r.name)) {
        Count("meta");
        return Status::Error(r.err, "fchmod");
      }
    }
  }
  return EnvWrapper::SetMode(file, mode);
}

Status FaultEnv::Truncate(const platform::File& file, int64_t size) {
  Status s = EnvWrapper::Truncate(file, size);
  // Emptying a file is logged as "create", the same as an open with truncate.
  if (s.ok() && size == 0) Record("create", PathOf(file));
  return s;
}

Status FaultEnv::Close(platform::File* file) {
  std::string path = PathOf(*file);
  int err = 0;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // The link is erased before the real close, because the same native handle value can be given
    // to a later open.
    paths_.erase(static_cast<intptr_t>(file->native()));
    for (const Rule& r : failClose_) {
      if (EndsWith(path, r.name)) {
        Count("close");
        err = r.err;
      }
    }
  }
  // The real close always runs. An injected error replaces its status, and when several rules
  // match, the last one's error is used.
  Status real = EnvWrapper::Close(file);
  if (err) return Status::Error(err, "close");
  return real;
}

std::unique_ptr<platform::AsyncIo> FaultEnv::NewAsyncIo(unsigned depth) {
  // Each queue shares this env's rules and counters and wraps the target's own queue.
  return std::make_unique<FaultAsyncIo>(this, EnvWrapper::NewAsyncIo(depth));
}

Result<platform::Dir> FaultEnv::OpenDir(const platform::PathAt& path, bool followLinks) {
  // Trailing slashes are stripped below so "a/b/" and "a/b" share rules and names, while "/" stays
  // as it is.
  std::string p = WholePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  BeforeOpen(p);
  // Checked after the one-shot open hook, so that hook runs even when the open then fails.
  if (int err = CountedFault(&failOpenDir_, p, "opendir"))
    return Status::Error(err, "opendir " + p);
  auto d = EnvWrapper::OpenDir(path, followLinks);
  if (d.ok()) {
    std::lock_guard<std::mutex> lk(mu_);
    dirPaths_[static_cast<intptr_t>(d->native())] = p;
  }
  return d;
}

Status FaultEnv::MakeDirectory(const platform::PathAt& path, uint32_t mode) {
  Status s = EnvWrapper::MakeDirectory(path, mode);
  if (s.ok()) Record("mkdir", WholePath(path));
  if (s.ok()) RecordCall("mkdir", WholePath(path));
  return s;
}

Status FaultEnv::MakeDirectories(const std::string& path) {
  // The directories missing now are the ones this call makes.
  std::vector<std::string> missing;
  // Walks up while the path is missing. For "/x/y/z" with only "/x" present, it collects "/x/y/z"
  // then "/x/y" and stops at "/x".
  for (std::string at = path; !at.empty() && at != "/" && !EnvWrapper::GetMeta(at, false).ok();) {
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    missing.push_back(at);
    size_t slash = at.rfind('/');
    // For "/x" the slash is at 0, so the parent kept is "/". A relative top segment gives an empty
    // string, which ends the loop.
    at = slash == std::string::npos ? std::string() : at.substr(0, slash == 0 ? 1 : slash);
  }
  Status s = EnvWrapper::MakeDirectories(path);
  if (s.ok()) Record("mkdirs", path);
  // Replayed parent first, matching the order in which the directories are made: mkdir "/x/y",
  // then "/x/y/z".
  for (auto it = missing.rbegin(); s.ok() && it != missing.rend(); ++it) RecordCall("mkdir", *it);
  return s;
}

Status FaultEnv::SetPathTimes(const platform::PathAt& path, int64_t lastAccessTime,
                              int64_t lastWriteTime) {
  Status s = EnvWrapper::SetPathTimes(path, lastAccessTime, lastWriteTime);
  if (s.ok()) Record("times", WholePath(path));
  return s;
}

Status FaultEnv::SetPathMode(const platform::PathAt& path, uint32_t mode) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Only the bare name is kept, and it is recorded before the real call whether or not that call
    // succeeds.
    modeChanges_.emplace_back(path.name, mode);
  }
  return EnvWrapper::SetPathMode(path, mode);
}

Status FaultEnv::Sync(const platform::File& file) {
  std::string path = PathOf(file);
  std::function<void(const platform::File&)> hook;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& [name, fn] : syncHooks_)
      if (EndsWith(path, name)) hook = fn;
  }
  // The hook runs before the real sync, so anything it writes is part of what gets synced.
  if (hook) hook(file);
  Status s = EnvWrapper::Sync(file);
  if (s.ok()) RecordCall("sync", path);
  return s;
}

Status FaultEnv::SyncDir(const platform::PathAt& path) {
  std::string p = WholePath(path);
  // A failed attempt is not added to the call list, so MoveOrderFaults does not treat that
  // directory as synced.
  if (int err = CountedFault(&failSyncDir_, p, "syncdir")) return Status::Error(err, "fsync " + p);
  Status s = EnvWrapper::SyncDir(path);
  if (s.ok()) RecordCall("syncdir", p);
  return s;
}

Status FaultEnv::LinkAs(const platform::File& file, const platform::PathAt& to, bool replace) {
  Status s = EnvWrapper::LinkAs(file, to, replace);
  // The call list gets the new name's whole path, which counts as making that name in
  // MoveOrderFaults.
  if (s.ok()) RecordCall("link", WholePath(to));
  return s;
}

Status FaultEnv::CreateSymlink(const std::string& target, const platform::PathAt& link) {
  Status s = EnvWrapper::CreateSymlink(target, link);
  if (s.ok()) RecordCall("symlink", WholePath(link));
  return s;
}

Status FaultEnv::WriteBackVolume(const platform::File& file) {
  std::string path = PathOf(file);
  // Logged before the fault check, so failed attempts also appear in Log.
  Record("writeback", path);
  if (int err = CountedFault(&failWriteBack_, path, "writeback"))
    return Status::Error(err, "syncfs");
  return EnvWrapper::WriteBackVolume(file);
}

void FaultEnv::BeforeRemove() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Copied, so the hook stays set for later removes.
    hook = removeHook_;
  }
  if (hook) hook();
}

Status FaultEnv::CreateHardLink(const platform::PathAt& existing,
                                const platform::PathAt& linkPath) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lk(mu_);
    hook = hardLinkHook_;
  }
  // Runs before every hard link, whether or not the link then succeeds.
  if (hook) hook();
  Status s = EnvWrapper::CreateHardLink(existing, linkPath);
  if (s.ok()) RecordCall("hardlink", WholePath(linkPath));
  return s;
}

Status FaultEnv::RemoveFile(const platform::PathAt& path) {
  BeforeRemove();
  // Matched only against path.name, not the directory part.
  if (int err = CountedFault(&failRemove_, path.name, "remove"))
    return Status::Error(err, std::string("unlink ") + path.name);
  Status s = EnvWrapper::RemoveFile(path);
  if (s.ok()) RecordCall("remove", WholePath(path));
  return s;
}

Status FaultEnv::RemoveDir(const platform::PathAt& path) {
  BeforeRemove();
  if (int err = CountedFault(&failRemove_, path.name, "remove"))
    return Status::Error(err, std::string("rmdir ") + path.name);
  Status s = EnvWrapper::RemoveDir(path);
  if (s.ok()) RecordCall("rmdir", WholePath(path));
  return s;
}

Status FaultEnv::RenameNoReplace(const platform::PathAt& from, const platform::PathAt& to) {
  // The one-shot hook runs even if the rename then fails.
  BeforeRename(from.name);
  if (int err = CountedFault(&failRename_, from.name, "rename"))
    return Status::Error(err, std::string("rename ") + from.name);
  Status s = EnvWrapper::RenameNoReplace(from, to);
  if (s.ok()) RecordCall("rename", WholePath(to));
  return s;
}

Status FaultEnv::RenameFile(const platform::PathAt& from, const platform::PathAt& to) {
  BeforeRename(from.name);
  if (int err = CountedFault(&failRename_, from.name, "rename"))
    return Status::Error(err, std::string("rename ") + from.name);
  Status s = EnvWrapper::RenameFile(from, to);
  if (s.ok()) RecordCall("rename", WholePath(to));
  return s;
}

uint64_t FaultEnv::NowMs() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Virtual time does not advance on its own: only Tick and SleepMs move it.
    if (virtualClock_) return now_;
  }
  return EnvWrapper::NowMs();
}

void FaultEnv::SleepMs(uint32_t ms) {
  bool isVirtual;
  {
    std::lock_guard<std::mutex> lk(mu_);
    isVirtual = virtualClock_;
    // Counted per thread in both modes, so WriterSleptMs works with or without the virtual clock.
    slept_[std::this_thread::get_id()] += ms;
    if (isVirtual) now_ += ms;
  }
  // Virtual time passes at once; yield a moment so that waiting loops do not spin.
  EnvWrapper::SleepMs(isVirtual ? (ms > 0 ? 1 : 0) : ms);
}

void FaultEnv::SetThreadBackgroundIo(bool on) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Turning background I/O off does not remove the thread.
    if (on) background_.insert(std::this_thread::get_id());
  }
  EnvWrapper::SetThreadBackgroundIo(on);
}

// ---- Extended data: counted, and a stream write failed on demand.

Status FaultEnv::CaptureSecurityBlock(platform::NativeHandle h, std::string* block) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Every extended-data call counts as "ext", which lets a test see whether any was made.
    Count("ext");
  }
  return EnvWrapper::CaptureSecurityBlock(h, block);
}
Status FaultEnv::CaptureEaBlock(platform::NativeHandle h, std::string* block,
                                std::vector<platform::XattrProblem>* unreadable) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    Count("ext");
  }
  return EnvWrapper::CaptureEaBlock(h, block, unreadable);
}
Status FaultEnv::ListStreams(platform::NativeHandle h, std::vector<platform::StreamInfo>* streams) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    Count("ext");
  }
  return EnvWrapper::ListStreams(h, streams);
}
Result<size_t> FaultEnv::ReadStream(platform::NativeHandle h, std::string_view name, void* buf,
                                    size_t capacity) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    Count("ext");
  }
  return EnvWrapper::ReadStream(h, name, buf, capacity);
}
Status FaultEnv::ApplySecurityBlock(platform::NativeHandle h, std::string_view block,
                                    const platform::SecurityApplyPlan& plan,
                                    platform::SecurityApplyResult* result) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    Count("ext");
  }
  return EnvWrapper::ApplySecurityBlock(h, block, plan, result);
}
Status FaultEnv::ApplyEaBlock(platform::NativeHandle h, std::string_view block,
                              uint32_t skipNamespaces, platform::XattrApplyResult* result) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    Count("ext");
  }
  return EnvWrapper::ApplyEaBlock(h, block, skipNamespaces, result);
}
Status FaultEnv::WriteStream(platform::NativeHandle h, std::string_view name,
                             std::string_view value) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    Count("ext");
    // Matched against the stream name exactly. A failure counts as both "ext" and "stream".
    for (const Rule& r : failStream_) {
      if (r.name == name) {
        Count("stream");
        return Status::Error(r.err, "fsetxattr");
      }
    }
  }
  return EnvWrapper::WriteStream(h, name, value);
}
Status FaultEnv::RemoveStreamsExcept(platform::NativeHandle h,
                                     const std::vector<std::string>& keep) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    Count("ext");
  }
  return EnvWrapper::RemoveStreamsExcept(h, keep);
}
Result<platform::VolumeCaps> FaultEnv::QueryVolumeCaps(const std::string& dir, uint32_t probes) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    Count("ext");
  }
  return EnvWrapper::QueryVolumeCaps(dir, probes);
}

// ------------------------------------------------------------------------------ move order

std::vector<std::string> FaultEnv::Calls() const {
  // A copy, so the caller can read it while other threads keep recording.
  std::lock_guard<std::mutex> lk(mu_);
  return calls_;
}

namespace {

struct Call {
  std::string kind, path;
};

// "/a/b" gives "/a", "/a" gives "/", and a name with no slash gives an empty string.
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The character after the root must be '/', so "/src2/x" is not below "/src".
bool Below(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// The identity of the file at `path` now (0 when there is none).
std::pair<dev_t, ino_t> IdOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

}  // namespace

// For each remove or rmdir below srcRoot in the call list, the same relative path below dstRoot
// must already have been durable. A file's data must be synced under some name, its parent must be
// synced after the name was made, and every directory made on the way must have its parent synced
// after the mkdir. It reads the file system as it is now, so it is meant to run after the job.
std::vector<std::string> FaultEnv::MoveOrderFaults(const std::string& srcRoot,
                                                   const std::string& dstRoot) const {
  std::vector<Call> calls;
  for (const std::string& line : Calls()) {
    size_t sp = line.find(' ');
    calls.push_back({line.substr(0, sp), line.substr(sp + 1)});
  }
  // The last call of `kinds` naming `path` before index `before`; -1 when none.
  auto last = [&](std::initializer_list<const char*> kinds, const std::string& path,
                  size_t before) -> long {
    // Walks back from before - 1 down to 0.
    for (size_t i = before; i-- > 0;) {
      if (calls[i].path != path) continue;
      for (const char* k : kinds)
        if (calls[i].kind == k) return static_cast<long>(i);
    }
    return -1;
  };
  // Whether `dir` was synced between `after` (exclusive) and `before` (exclusive).
  auto syncedBetween = [&](const std::string& dir, long after, size_t before) {
    // An after of -1 starts at index 0, so when no call made the name, any earlier sync of the
    // directory counts.
    for (size_t i = static_cast<size_t>(after + 1); i < before; ++i)
      if (calls[i].kind == "syncdir" && calls[i].path == dir) return true;
    return false;
  };
  std::vector<std::string> faults;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if ((c.kind != "remove" && c.kind != "rmdir") || !Below(c.path, srcRoot)) continue;
    // With srcRoot "/s", dstRoot "/d" and path "/s/a/b", the copy is "/d/a/b".
    const std::string copy = dstRoot + c.path.substr(srcRoot.size());
    std::vector<std::string> missing;
    if (c.kind == "remove") {
      // The data, where the copy is a regular file: any name of the same file was synced.
      struct stat st {};
      // Only a copy that is now a regular file has its data checked.
      if (lstat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const auto id = IdOf(copy);
        bool synced = false;
        for (size_t k = 0; k < i && !synced; ++k)
          synced = calls[k].kind == "sync" && IdOf(calls[k].path) == id;
        if (!synced) missing.push_back("the data of " + copy);
      }
      // Its name: the directory holding it, synced after the name was made.
      long named = last({"create", "link", "symlink", "hardlink", "mkdir"}, copy, i);
      // The directory holding the copy must have been synced after the last call that made its
      // name.
      if (!syncedBetween(ParentOf(copy), named, i))
        missing.push_back("the directory holding " + copy);
    }
    // The directories the job made on the way (a moved directory itself included).
    for (std::string d = c.kind == "rmdir" ? copy : ParentOf(copy); !d.empty() && d != "/";
         d = ParentOf(d)) {
      // For rmdir the walk starts at the copy itself, and for remove at its parent. It climbs to
      // "/", and only directories made by a recorded mkdir before this call are checked.
      long made = last({"mkdir"}, d, i);
      if (made >= 0 && !syncedBetween(ParentOf(d), made, i))
        missing.push_back("the directory holding the new directory " + d);
    }
    for (const std::string& m : missing)
      faults.push_back(c.kind + " " + c.path + " before " + m + " was synced");
  }
  return faults;
}

}  // namespace tvc::testing
