/*
 * Combines the JSON results of a split job's parts into one job's report. SumResultFiles reads
 * each file into a ResultInput, and SumResults parses every text with ParseResult, sorts the
 * accepted parts by index, checks the set with CheckSet and adds their counters with Add.
 * CombineTimes derives the job's tick counts, PartLine writes one line per part, and the
 * statistics and result block are built from the first part's job words. Every problem found is
 * appended to messages and makes the exit status -1.
 */
#include "app/sum_results.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/job_status.h"
#include "app/result_json.h"
#include "engine/info.h"
#include "log/log_blocks.h"
#include "platform/time.h"
#include "platform/whole_file.h"
#include "support/format.h"

namespace tvc {

namespace {

using Json = nlohmann::json;

// A result file is a small object; anything much larger is not one.
constexpr size_t kMaxResultBytes = 64u << 20;

// One part's result, as far as the combination needs it.
struct PartResult {
  std::string name;
  std::string command;
  std::string commandText;
  int32_t mode = 0;
  uint64_t flags = 0;
  uint32_t verifyFlags = 0;
  int notate = 0;
  int32_t index = 1, count = 1;
  int exitStatus = 0;
  bool started = false, cancelled = false;
  std::string reason;
  bool errorText = false;
  int64_t startTime = 0, endTime = 0;
  int64_t elapsedMs = 0, execMs = 0;
  int64_t notPreserved = 0;
  TotalTrans total, preTotal;

  bool failed() const { return exitStatus != 0 || !started || cancelled; }
};

// Fills every counter of `out` from the object under `key`, pairing the i-th name of
// ResultCounters::Names with the i-th field pointer. The first absent or non-integer counter makes
// the whole read fail, leaving `out` partly written.
bool ReadCounters(const Json& j, const char* key, TotalTrans* out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_object()) return false;
  const std::vector<const char*> names = ResultCounters::Names();
  for (size_t i = 0; i < names.size(); ++i) {
    auto c = it->find(names[i]);
    if (c == it->end() || !c->is_number_integer()) return false;
    out->*ResultCounters::Field(i) = c->get<int64_t>();
  }
  return true;
}

template <typename T>
bool ReadNumber(const Json& j, const char* key, T* out) {
  auto it = j.find(key);
  // An absent key, or a value that is not a JSON integer, leaves *out unchanged, so optional
  // fields keep their defaults.
  if (it == j.end() || !it->is_number_integer()) return false;
  *out = it->get<T>();
  return true;
}

int64_t ReadTime(const Json& j, const char* key) {
  auto it = j.find(key);
  int64_t t = 0;
  // An absent, non-string or unparsable time gives 0, which CombineTimes takes as "no time".
  if (it == j.end() || !it->is_string() || !ParseIsoUtcTime(it->get<std::string>(), &t)) return 0;
  return t;
}

// The result in `text`, or the reason it is not one.
std::optional<PartResult> ParseResult(const std::string& name, const std::string& text,
                                      std::string* why) {
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    *why = "not JSON";
    return std::nullopt;
  }
  auto program = j.find("program");
  if (program == j.end() || !program->is_string() || program->get<std::string>() != "tvc") {
    *why = "not a result of tvc --result_json";
    return std::nullopt;
  }
  PartResult r;
  r.name = name;
  auto str = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto flag = [&](const char* key, bool* out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_boolean()) return false;
    *out = it->get<bool>();
    return true;
  };
  r.command = str("command");
  r.commandText = str("commandText");
  r.reason = str("reason");
  r.errorText = !str("errorText").empty();
  // These five are required and any one missing rejects the file; the fields below are optional.
  if (!ReadNumber(j, "exitStatus", &r.exitStatus) || !flag("started", &r.started) ||
      !flag("cancelled", &r.cancelled) || !ReadCounters(j, "execution", &r.total) ||
      !ReadCounters(j, "estimate", &r.preTotal)) {
    *why = "a result without its status or counters";
    return std::nullopt;
  }
  // Results written before the job record's words were kept have none: 0 is the plain job.
  (void)ReadNumber(j, "mode", &r.mode);
  (void)ReadNumber(j, "flags", &r.flags);
  (void)ReadNumber(j, "verifyFlags", &r.verifyFlags);
  (void)ReadNumber(j, "notate", &r.notate);
  (void)ReadNumber(j, "elapsedMs", &r.elapsedMs);
  (void)ReadNumber(j, "execMs", &r.execMs);
  (void)ReadNumber(j, "notPreserved", &r.notPreserved);
  r.startTime = ReadTime(j, "startTime");
  r.endTime = ReadTime(j, "endTime");
  // Without a "part" object the defaults 1/1 stand, as for an unsplit job. With one, 1 <= index <=
  // count must hold, so 3/2 or 0/2 are refused.
  if (auto part = j.find("part"); part != j.end()) {
    if (!part->is_object() || !ReadNumber(*part, "index", &r.index) ||
        !ReadNumber(*part, "count", &r.count) || r.count < 1 || r.index < 1 || r.index > r.count) {
      *why = "a result whose part is not K/N";
      return std::nullopt;
    }
  }
  return r;
}

void Add(TotalTrans* sum, const TotalTrans& t) {
  const size_t n = ResultCounters::Names().size();
  for (size_t i = 0; i < n; ++i) sum->*ResultCounters::Field(i) += t.*ResultCounters::Field(i);
}

// The whole job's times: from the first part's start to the last part's end (parts that ran
// one after another take as long as they took together); the estimate phase is the shortest
// of the parts'. Without the times of every part: the longest part.
void CombineTimes(const std::vector<PartResult>& parts, TransInfo* ti) {
  int64_t first = 0, last = 0, longest = 0, longestExec = 0, estimate = -1;
  bool allTimed = true;
  for (const PartResult& p : parts) {
    longest = std::max(longest, p.elapsedMs);
    longestExec = std::max(longestExec, p.execMs);
    // A part that never started still counts for the longest times, but not for the span or the
    // estimate phase.
    if (!p.started) continue;
    if (p.startTime == 0 || p.endTime == 0) allTimed = false;
    // first takes the first started part's start even when it is 0; a 0 start has already cleared
    // allTimed, so the span is then not used.
    if (first == 0 || (p.startTime != 0 && p.startTime < first)) first = p.startTime;
    last = std::max(last, p.endTime);
    const int64_t pre = std::max<int64_t>(0, p.elapsedMs - p.execMs);
    estimate = estimate < 0 ? pre : std::min(estimate, pre);
  }
  int64_t tick = longest, exec = longestExec;
  // Example: parts of 5000 ms (4000 exec) and 6000 ms (5500 exec) give estimate min(1000, 500) =
  // 500. A span of 9000 after the division by 10000 gives tick 9000 and exec 8500, while a span
  // below 6000 keeps tick at 6000.
  if (allTimed && first != 0 && last > first) {
    tick = std::max(longest, (last - first) / 10000);
    exec = std::max<int64_t>(1, tick - std::max<int64_t>(0, estimate));
  }
  // Both counts are clamped into the uint32 range before the narrowing cast.
  ti->tickCount = static_cast<uint32_t>(std::clamp<int64_t>(tick, 0, UINT32_MAX));
  ti->execTickCount = static_cast<uint32_t>(std::clamp<int64_t>(exec, 0, UINT32_MAX));
}

std::string PartLine(const PartResult& p) {
  std::string state;
  // Not running outranks cancellation, and cancellation outranks the exit status.
  if (!p.started) {
    state = "did not run" + (p.reason.empty() ? std::string() : ": " + p.reason);
  } else if (p.cancelled) {
    state = "cancelled";
  } else if (p.exitStatus == 0) {
    state = "No Errors";
  } else {
    state = "failed " + JobStatus::ResultText(p.total);
  }
  // A reason of several lines is shown on one.
  std::replace(state.begin(), state.end(), '\n', ' ');
  return Fmt("  part %d/%d  %s  %s\r\n", p.index, p.count, p.name.c_str(), state.c_str());
}

// Problems of the set as a whole: parts of different jobs, repeated or missing parts.
void CheckSet(const std::vector<PartResult>& parts, std::string* messages) {
  // Needs at least one part; SumResults sorts by index first, so `first` has the lowest index.
  const PartResult& first = parts.front();
  std::map<int32_t, std::string> seen;
  for (const PartResult& p : parts) {
    // A split mismatch stops the check, because missing and repeated indexes mean nothing across
    // different counts; a command mismatch is reported and the check goes on.
    if (p.count != first.count) {
      *messages +=
          Fmt("%s is part %d/%d and %s part %d/%d: the results are of different splits\r\n",
              first.name.c_str(), first.index, first.count, p.name.c_str(), p.index, p.count);
      return;
    }
    if (p.command != first.command) {
      *messages +=
          Fmt("%s ran %s and %s ran %s: the results are of different jobs\r\n", first.name.c_str(),
              first.command.c_str(), p.name.c_str(), p.command.c_str());
    }
    auto [it, fresh] = seen.emplace(p.index, p.name);
    if (!fresh) {
      *messages += Fmt("part %d/%d is given twice (%s and %s)\r\n", p.index, p.count,
                       it->second.c_str(), p.name.c_str());
    }
  }
  // Example: count 3 with parts 1 and 3 reports "part 2/3 is missing".
  for (int32_t k = 1; k <= first.count; ++k) {
    if (!seen.count(k)) *messages += Fmt("part %d/%d is missing\r\n", k, first.count);
  }
}

}  // namespace

SumResultsOutput SumResults(const std::vector<ResultInput>& inputs) {
  SumResultsOutput out;
  // No inputs gives the usage hint and -1, with no text.
  if (inputs.empty()) {
    out.messages = "--sum_results: name the --result_json files of the parts\r\n";
    out.exitStatus = -1;
    return out;
  }
  std::vector<PartResult> parts;
  for (const ResultInput& in : inputs) {
    // An unreadable or unparsable file is reported and skipped; the others are still combined.
    if (!in.readError.empty()) {
      out.messages += "Can't read the result " + in.name + " (" + in.readError + ")\r\n";
      continue;
    }
    std::string why;
    if (auto r = ParseResult(in.name, in.text, &why)) {
      parts.push_back(std::move(*r));
    } else {
      out.messages += in.name + " is " + why + "\r\n";
    }
  }
  // Nothing usable is left to combine, so text stays empty.
  if (parts.empty()) {
    out.exitStatus = -1;
    return out;
  }
  // Sorting puts the part lines in index order. std::sort is not stable, so the order of duplicate
  // indexes is unspecified.
  std::sort(parts.begin(), parts.end(),
            [](const PartResult& a, const PartResult& b) { return a.index < b.index; });
  CheckSet(parts, &out.messages);

  TransInfo ti;
  bool errorText = false;
  int64_t lastEnd = 0;
  for (const PartResult& p : parts) {
    Add(&ti.total, p.total);
    Add(&ti.preTotal, p.preTotal);
    ti.notPreserved += p.notPreserved;
    errorText = errorText || p.errorText;
    lastEnd = std::max(lastEnd, p.endTime);
    // Each failed part adds a message, which alone makes the exit status -1 below.
    if (p.failed()) {
      out.messages += Fmt("part %d/%d (%s) did not succeed\r\n", p.index, p.count, p.name.c_str());
    }
  }
  CombineTimes(parts, &ti);
  const PartResult& first = parts.front();
  out.text =
      Fmt("Combined result of %d result%s of %d part%s (%s):\r\n", static_cast<int>(parts.size()),
          parts.size() == 1 ? "" : "s", first.count, first.count == 1 ? "" : "s",
          first.commandText.empty() ? first.command.c_str() : first.commandText.c_str());
  for (const PartResult& p : parts) out.text += PartLine(p);
  // The first part's mode, flags, verify flags and notation decide the statistics layout; the
  // other parts' job words are not compared.
  const StatusJob job{first.mode, first.flags, first.verifyFlags, first.notate};
  const std::string summary = SyncSummary(ti.total, (first.flags & LISTING_ONLY) != 0, first.mode);
  if (!summary.empty()) out.text += "\r\n" + summary + "\r\n";
  const std::string status = JobStatus::StatisticsBlock(ti, job);
  const std::string result = JobStatus::ResultText(ti.total);
  ResultFields r;
  r.errorTextSeen = errorText;
  r.errFiles = ti.total.errFiles;
  r.errDirs = ti.total.errDirs;
  r.statusText = status;
  r.resultText = result;
  // Uses the latest end of any part, or the current time when no part recorded one.
  r.endTime = platform::LocalCalendar(lastEnd != 0 ? lastEnd : platform::NowFileTime());
  out.text += "\r\n" + BuildResult(r, false);
  // The status depends only on messages: every problem reported above, including a read failure, a
  // different split or a failed part, yields -1.
  if (!out.messages.empty()) out.exitStatus = -1;
  return out;
}

SumResultsOutput SumResultFiles(const std::vector<std::string>& paths) {
  std::vector<ResultInput> inputs;
  for (const std::string& path : paths) {
    ResultInput in;
    in.name = path;
    // kMaxResultBytes is the size limit. A failure's status text becomes readError, which
    // SumResults reports.
    auto text = platform::ReadWholeFile(path, kMaxResultBytes);
    if (text.ok())
      in.text = std::move(text.value());
    else
      in.readError = text.status().ToString();
    inputs.push_back(std::move(in));
  }
  return SumResults(inputs);
}

}  // namespace tvc
