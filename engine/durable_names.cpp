#include "engine/durable_names.h"

#include <map>

#include "path/posix_path.h"
#include "platform/error.h"

namespace tvc {

namespace {

bool NotSupported(const Status& s) {
  return platform::IsError(s.code(), platform::Err::kNotSupported);
}

}  // namespace

void DurableNames::Reset() {
  MutexLock lock(&mu_);
  made_.clear();
}

void DurableNames::NoteMadeDir(const std::string& path) {
  MutexLock lock(&mu_);
  made_.insert(StripTrailingSep(path));
}

bool DurableNames::IsMade(const std::string& dir) const {
  MutexLock lock(&mu_);
  return made_.count(dir) != 0;
}

void DurableNames::MakeDurable(Env* env, std::vector<MoveList::Entry>* batch,
                               const ReportFn& report) {
  // The directories to sync (each once), and for each entry the ones it needs.
  std::map<std::string, bool> dirs;  // path -> synced
  std::vector<std::vector<std::string>> needs(batch->size());
  std::vector<std::pair<std::string, std::string>> madeSeen;  // a made directory, its holder
  for (size_t i = 0; i < batch->size(); ++i) {
    MoveList::Entry& e = (*batch)[i];
    if (e.state != MoveList::State::kDone || e.dstPath.empty()) continue;
    const std::string copy = StripTrailingSep(e.dstPath);
    const bool plainDir = e.isDir && !e.isLink;
    // A copy that was there before: its data may still be in the cache only.
    if (e.present && !e.isDir && !e.isLink) {
      platform::OpenReadOptions opt;
      opt.noFollow = true;
      opt.sequential = false;
      auto f = env->OpenRead(copy, opt);
      Status s = f.ok() ? env->Sync(*f) : f.status();
      if (f.ok()) (void)env->Close(&*f);
      if (!s.ok() && !NotSupported(s)) {
        report("FlushFileBuffers", copy, s);
        e.state = MoveList::State::kFailed;
        continue;
      }
    }
    // The directory that holds the copy's name; a plain directory's own name matters only when
    // the job made it.
    std::string dir = copy;
    if (!plainDir) {
      std::string parent;
      if (!ParentDir(dir, parent)) continue;
      needs[i].push_back(parent);
      dir = parent;
    }
    // Up the directories the job made.
    while (IsMade(dir)) {
      std::string parent;
      if (!ParentDir(dir, parent)) break;
      needs[i].push_back(parent);
      madeSeen.emplace_back(dir, parent);
      dir = parent;
    }
    for (const std::string& d : needs[i]) dirs.emplace(d, false);
  }
  for (auto& [dir, synced] : dirs) {
    Status s = env->SyncDir(dir);
    synced = s.ok() || NotSupported(s);
    if (!synced) report("FlushFileBuffers(dir)", dir, s);
  }
  for (size_t i = 0; i < batch->size(); ++i) {
    MoveList::Entry& e = (*batch)[i];
    for (const std::string& d : needs[i])
      if (!dirs[d]) e.state = MoveList::State::kFailed;
  }
  // A made directory whose holder was synced is durable from now on.
  MutexLock lock(&mu_);
  for (const auto& [made, holder] : madeSeen)
    if (dirs[holder]) made_.erase(made);
}

}  // namespace tvc
