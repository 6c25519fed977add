/*
 * Keeps the cloning state in one atomic int that moves from untried through probing to works or
 * refused. A compare-exchange decides transitions, so concurrent callers cannot both claim the
 * probe. The map of handed-over sources is guarded by the mutex.
 */
#include "engine/clone_handoff.h"

namespace tvc {

void CloneHandoff::Reset(bool enabled) {
  CloseAll();
  state_ = enabled ? kUntried : kOff;
}

CloneHandoff::Ask CloneHandoff::MayAsk() {
  int s = state_.load();
  if (s == kWorks) return Ask::kClone;
  // Only the caller whose exchange succeeds gets kProbe; any other sees kNo.
  if (s == kUntried && state_.compare_exchange_strong(s, kProbing)) return Ask::kProbe;
  return Ask::kNo;
}

void CloneHandoff::EndProbe() {
  int s = kProbing;
  // Reverts only from kProbing; a verdict already given stays.
  state_.compare_exchange_strong(s, kUntried);
}

std::shared_ptr<platform::File> CloneHandoff::Give(uint64_t fileId, platform::File* owned,
                                                   Env* env) {
  // A source is only read: a failure to close it loses nothing.
  std::shared_ptr<platform::File> f(owned, [env](platform::File* p) {
    (void)env->Close(p);
    delete p;
  });
  MutexLock lock(&mu_);
  files_[fileId] = f;
  return f;
}

std::shared_ptr<platform::File> CloneHandoff::Take(uint64_t fileId) {
  MutexLock lock(&mu_);
  auto it = files_.find(fileId);
  if (it == files_.end()) return nullptr;
  std::shared_ptr<platform::File> f = std::move(it->second);
  files_.erase(it);
  return f;
}

void CloneHandoff::Verdict(bool clones) {
  int s = state_.load();
  if (clones) {
    // Success moves only a probe to kWorks; a refusal already recorded stays.
    if (s == kProbing) state_.compare_exchange_strong(s, kWorks);
    return;
  }
  // Any state but off or refused becomes refused; the weak exchange retries after a spurious
  // failure.
  while (s != kOff && s != kRefused && !state_.compare_exchange_weak(s, kRefused)) {
  }
}

void CloneHandoff::CloseAll() {
  std::map<uint64_t, std::shared_ptr<platform::File>> left;
  {
    MutexLock lock(&mu_);
    // The files are released when left goes out of scope, after the lock is dropped, so closing
    // them never holds mu_.
    left.swap(files_);
  }
}

}  // namespace tvc
