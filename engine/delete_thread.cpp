// The delete job: its sources checked when the job is registered, the delete thread and the
// ten delete workers started, every source removed in order.
#include <algorithm>

#include "engine/deleter.h"
#include "engine/tarvo.h"
#include "path/posix_path.h"
#include "platform/path_style.h"
#include "support/res_str.h"

namespace tvc {

namespace {
constexpr size_t kDeleteStackSize = 8 * 1024 * 1024;
}  // namespace

bool Tarvo::InitDeleteJob(const std::vector<std::string>& sources) {
  for (const std::string& s : sources) {
    auto abs = env_->AbsolutePath(s);
    const std::string path = StripTrailingSep(abs.ok() ? abs.value() : s);
    // Removing the contents of the whole system is never what a delete job is for.
    if (platform::IsRootPath(path)) {
      ConfirmErr(std::string(LoadStr(IDS_DELETE_ROOT)), &path, CEF_STOP | CEF_NOAPI);
      return false;
    }
  }
  // The wipe patterns are laid out for the sectors of the first source's volume.
  if (info_.flags & (WIPE_DELETE | WIPE_DELETE_NSA)) {
    auto abs = env_->AbsolutePath(sources[0]);
    auto vol = env_->QueryVolume(abs.ok() ? abs.value() : sources[0]);
    if (vol.ok()) deleteSectorSize_ = std::max<int64_t>(512, vol->sectorSize);
  }
  return true;
}

bool Tarvo::StartDeleteJob() {
  // Plain removals are spread over the workers; a wipe runs on the delete thread alone.
  const bool wipe = info_.flags & (WIPE_DELETE | WIPE_DELETE_NSA);
  if (!deleter_->StartJob(&filter_, writeEnabled_ && !wipe, mainBuf_, mainBufSize_,
                          deleteSectorSize_))
    return false;
  deleterRunning_ = true;
  Status s = deleteThread_.Start([this] { RunDeleteThread(); }, kDeleteStackSize);
  if (!s.ok()) {
    deleterRunning_ = false;
    ConfirmErr("CreateThread", nullptr, CEF_STOP, s);
    return false;
  }
  return true;
}

// The delete thread is the last thread of a delete job: it ends the workers and tells the
// controller.
void Tarvo::RunDeleteThread() {
  if (readerCpu() >= 0) (void)env_->SetThreadCpu(readerCpu());
  for (size_t i = 0; i < srcList_.size() && !IsAbort(); ++i)
    (void)deleter_->DeleteSource(static_cast<int>(i), srcList_[i]);
  CloseWorkThreads();
  endTick_ = env_->NowMs();
  deleterRunning_ = false;
  if (info_.notify) info_.notify->PostNotify(END_NOTIFY);
}

}  // namespace tvc
