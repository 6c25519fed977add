// Stored jobs ("job_%d") and finish actions ("finaction_%d"): reading, the rules of the two
// lists, the built-in actions and writing back.
#include <algorithm>
#include <variant>

#include "config/config_store.h"
#include "support/encoding.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc {

namespace {

// Sections are numbered from 0; reading stops at the first without a title, and at this.
constexpr int kMaxRecords = 1000;
// Texts of a record are read through a buffer of this size (terminator included).
constexpr size_t kRecordTextBytes = 32768;
constexpr size_t kGrowStep = 100;

std::string Section(const char* prefix, int n) {
  return std::string(prefix) + std::to_string(n);
}

// The keys of a stored job, in the order they are written.
struct JobKey {
  const char* key;
  std::variant<std::string JobRecord::*, int JobRecord::*> field;
};
const JobKey kJobKeys[] = {
    {"title", &JobRecord::title},
    {"src", &JobRecord::src},
    {"dst", &JobRecord::dst},
    {"cmd", &JobRecord::cmd},
    {"include_filter", &JobRecord::include},
    {"exclude_filter", &JobRecord::exclude},
    {"fromdate_filter", &JobRecord::fromDate},
    {"todate_filter", &JobRecord::toDate},
    {"minsize_filter", &JobRecord::minSize},
    {"maxsize_filter", &JobRecord::maxSize},
    {"estimate_mode", &JobRecord::estimateMode},
    {"disk_mode", &JobRecord::diskMode},
    {"ignore_error", &JobRecord::ignoreErr},
    {"overwrite_del", &JobRecord::overwriteDel},
    {"acl", &JobRecord::acl},
    {"stream", &JobRecord::stream},
    {"verify", &JobRecord::verify},
    {"filter", &JobRecord::filter},
};

// Grows a record array in steps, as the lists are expected to change one entry at a time.
template <typename T>
void ReserveStep(std::vector<T>* v) {
  if (v->size() == v->capacity()) v->reserve(v->capacity() + kGrowStep);
}

struct BuiltInFinAct {
  uint16_t titleId;
  uint32_t flags;
  int shutdownTime;
};
const BuiltInFinAct kBuiltIns[ConfigStore::kBuiltInFinActs] = {
    {IDS_FINACT_NORMAL, FA_BUILTIN, -1},
    {IDS_FINACT_STANDBY, FA_BUILTIN | FA_STANDBY, 60},
    {IDS_FINACT_HIBERNATE, FA_BUILTIN | FA_HIBERNATE, 60},
    {IDS_FINACT_SHUTDOWN, FA_BUILTIN | FA_SHUTDOWN, 60},
};

}  // namespace

std::string ConfigStore::GetRecordText(const char* key) const {
  std::string v = GetStr(key);
  v.resize(Utf8CutLength(v, kRecordTextBytes - 1));
  return v;
}

void ConfigStore::ReadJobs() {
  static const JobRecord kDef;
  jobs.clear();
  for (int n = 0; n < kMaxRecords; ++n) {
    std::string name = Section("job_", n);
    if (!HasSection(name)) break;
    SetSection(name);
    if (!HasKey("title")) break;
    JobRecord job;
    for (const JobKey& k : kJobKeys) {
      if (auto* text = std::get_if<std::string JobRecord::*>(&k.field)) {
        job.** text = GetRecordText(k.key);
      } else {
        auto num = std::get<int JobRecord::*>(k.field);
        job.*num = GetInt(k.key, kDef.*num);
      }
    }
    AddJob(job);  // a job refused here (too long a source list) is dropped
  }
}

void ConfigStore::ReadFinActs() {
  finActs.clear();
  for (int n = 0; n < kMaxRecords; ++n) {
    std::string name = Section("finaction_", n);
    if (!HasSection(name)) break;
    SetSection(name);
    if (!HasKey("title")) break;
    FinAct a;
    a.title = GetRecordText("title");
    a.sound = GetRecordText("sound");
    a.cmd = GetRecordText("cmd");
    a.flags = static_cast<uint32_t>(GetInt("flags", 0));
    a.shutdownTime = GetInt("shutdown_time", -1);
    AddFinAct(a);
  }
}

bool ConfigStore::AddJob(const JobRecord& job) {
  if (job.title.empty() || U16Length(job.src) > JobRecord::kMaxSrcUnits) return false;
  int same = FindJob(job.title);
  if (same >= 0) {
    jobs[same] = job;
    return true;
  }
  auto pos = std::find_if(jobs.begin(), jobs.end(),
                          [&](const JobRecord& j) { return AsciiCaseCmp(j.title, job.title) > 0; });
  size_t at = static_cast<size_t>(pos - jobs.begin());
  ReserveStep(&jobs);
  jobs.insert(jobs.begin() + static_cast<ptrdiff_t>(at), job);
  return true;
}

int ConfigStore::FindJob(std::string_view title) const {
  for (size_t i = 0; i < jobs.size(); ++i)
    if (AsciiCaseEq(jobs[i].title, title)) return static_cast<int>(i);
  return -1;
}

bool ConfigStore::AddFinAct(const FinAct& action) {
  if (action.title.empty()) return false;
  int same = FindFinAct(action.title);
  if (same >= 0) {
    uint32_t builtIn = finActs[same].flags & FA_BUILTIN;
    finActs[same] = action;
    finActs[same].flags = (action.flags & ~FA_BUILTIN) | builtIn;
    return true;
  }
  ReserveStep(&finActs);
  finActs.push_back(action);
  return true;
}

int ConfigStore::FindFinAct(std::string_view title) const {
  for (size_t i = 0; i < finActs.size(); ++i)
    if (finActs[i].title == title) return static_cast<int>(i);
  return -1;
}

int ConfigStore::FindFinActNamed(std::string_view title) const {
  if (int exact = FindFinAct(title); exact >= 0) return exact;
  for (size_t i = 0; i < kBuiltInFinActs && i < finActs.size(); ++i) {
    if (!(finActs[i].flags & FA_BUILTIN)) continue;
    for (uint32_t lcid : kResLanguages)
      if (AsciiCaseEq(LoadStrIn(kBuiltIns[i].titleId, lcid), title)) return static_cast<int>(i);
  }
  return -1;
}

void ConfigStore::EnsureBuiltInFinActs() {
  for (size_t i = 0; i < kBuiltInFinActs; ++i) {
    const BuiltInFinAct& b = kBuiltIns[i];
    if (finActs.size() <= i) {
      FinAct a;
      a.flags = b.flags;
      a.shutdownTime = b.shutdownTime;
      ReserveStep(&finActs);
      finActs.push_back(a);
    }
    // Built-ins are positional: a user action at one of these places stays as it is. A
    // built-in takes its title in the current language.
    if (finActs[i].flags & FA_BUILTIN) finActs[i].title = LoadStr(b.titleId);
  }
}

void ConfigStore::WriteJobs() {
  for (size_t n = 0; n < jobs.size(); ++n) {
    SetSection(Section("job_", static_cast<int>(n)));
    for (const JobKey& k : kJobKeys) {
      if (auto* text = std::get_if<std::string JobRecord::*>(&k.field)) {
        SetStr(k.key, jobs[n].**text);
      } else {
        SetInt(k.key, jobs[n].*std::get<int JobRecord::*>(k.field));
      }
    }
  }
  // Sections after the last job, also those beyond a gap that reading never reached.
  for (int n = static_cast<int>(jobs.size()); n < kMaxRecords; ++n) DelSection(Section("job_", n));
}

void ConfigStore::WriteFinActs() {
  for (size_t n = 0; n < finActs.size(); ++n) {
    const FinAct& a = finActs[n];
    SetSection(Section("finaction_", static_cast<int>(n)));
    SetStr("title", a.title);
    SetStr("sound", a.sound);
    SetStr("cmd", a.cmd);
    SetInt("shutdown_time", a.shutdownTime);
    SetInt("flags", static_cast<int>(a.flags));
  }
  for (int n = static_cast<int>(finActs.size()); n < kMaxRecords; ++n)
    DelSection(Section("finaction_", n));
}

}  // namespace tvc
