/*
 * Composes the JSON result of a run and writes it, and converts FILETIME values to and from ISO
 * UTC text. One table of counter names and member pointers drives everything that touches
 * counters: BuildResultJson writes the execution and estimate blocks from it in table order, and
 * ResultCounters exposes the same names and fields by index, so a reader of the result can match
 * them back. The ordered JSON type keeps keys in insertion order, so the output layout follows the
 * code.
 */
#include "app/result_json.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/job_status.h"
#include "engine/info.h"
#include "platform/time.h"
#include "platform/whole_file.h"
#include "support/format.h"

namespace tvc {

namespace {

using Json = nlohmann::ordered_json;

// A counter's name in the result and the TotalTrans member it reads, so a loop can visit every
// counter through one table.
struct CounterName {
  const char* name;
  int64_t TotalTrans::*field;
};

// Every counter of a block, by the name it has in the program.
constexpr CounterName kCounters[] = {
    {"readDirs", &TotalTrans::readDirs},
    {"readFiles", &TotalTrans::readFiles},
    {"readAclStream", &TotalTrans::readAclStream},
    {"readTrans", &TotalTrans::readTrans},
    {"writeDirs", &TotalTrans::writeDirs},
    {"writeFiles", &TotalTrans::writeFiles},
    {"linkFiles", &TotalTrans::linkFiles},
    {"writeStreams", &TotalTrans::writeStreams},
    {"writeTrans", &TotalTrans::writeTrans},
    {"verifyFiles", &TotalTrans::verifyFiles},
    {"verifyTrans", &TotalTrans::verifyTrans},
    {"deleteDirs", &TotalTrans::deleteDirs},
    {"deleteFiles", &TotalTrans::deleteFiles},
    {"deleteTrans", &TotalTrans::deleteTrans},
    {"skipDirs", &TotalTrans::skipDirs},
    {"skipFiles", &TotalTrans::skipFiles},
    {"skipTrans", &TotalTrans::skipTrans},
    {"filterSkips", &TotalTrans::filterSkips},
    {"delTreeSkips", &TotalTrans::delTreeSkips},
    {"filterDelSkips", &TotalTrans::filterDelSkips},
    {"moveKeeps", &TotalTrans::moveKeeps},
    {"errFiles", &TotalTrans::errFiles},
    {"errDirs", &TotalTrans::errDirs},
    {"errTrans", &TotalTrans::errTrans},
    {"rErrDirs", &TotalTrans::rErrDirs},
    {"rErrFiles", &TotalTrans::rErrFiles},
    {"rErrTrans", &TotalTrans::rErrTrans},
    {"wErrDirs", &TotalTrans::wErrDirs},
    {"wErrFiles", &TotalTrans::wErrFiles},
    {"wErrTrans", &TotalTrans::wErrTrans},
    {"dErrDirs", &TotalTrans::dErrDirs},
    {"dErrFiles", &TotalTrans::dErrFiles},
    {"dErrTrans", &TotalTrans::dErrTrans},
    {"rErrStreamTrans", &TotalTrans::rErrStreamTrans},
    {"rErrStreams", &TotalTrans::rErrStreams},
    {"wErrStreamTrans", &TotalTrans::wErrStreamTrans},
    {"wErrStreams", &TotalTrans::wErrStreams},
    {"openRetries", &TotalTrans::openRetries},
    {"abortErrs", &TotalTrans::abortErrs},
};
// The build fails when the table's length differs from C_count.
static_assert(sizeof kCounters / sizeof kCounters[0] == C_count, "every counter has a name");

Json Counters(const TotalTrans& t) {
  Json o = Json::object();
  for (const CounterName& c : kCounters) o[c.name] = t.*c.field;
  return o;
}

Json TimeOrNull(int64_t fileTime) {
  // A zero FILETIME is written as null rather than as a date, as for a run whose engine never
  // started.
  return fileTime == 0 ? Json(nullptr) : Json(IsoUtcTime(fileTime));
}

}  // namespace

std::vector<const char*> ResultCounters::Names() {
  std::vector<const char*> names;
  for (const CounterName& c : kCounters) names.push_back(c.name);
  return names;
}

int64_t TotalTrans::*ResultCounters::Field(size_t i) {
  // No bounds check: i must be below the length of Names().
  return kCounters[i].field;
}

bool ParseIsoUtcTime(std::string_view text, int64_t* fileTime) {
  int y, mo, d, h, mi, s, ms;
  char z = 0;
  std::string t(text);
  // Accepts only the exact 24-character form IsoUtcTime writes, such as 2026-12-16T16:22:55.123Z:
  // all eight fields must convert and the last character must be Z, so a missing zone or extra
  // digits fail.
  if (t.size() != 24 ||
      std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &z) !=
          8 ||
      z != 'Z')
    return false;
  // Seconds up to 60 let a leap second through; years before 1601, the FILETIME epoch, are
  // refused.
  if (y < 1601 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || ms < 0)
    return false;
  // Days since 1970-01-01 of the proleptic Gregorian date (H. Hinnant's days_from_civil).
  const int64_t yy = mo <= 2 ? y - 1 : y;
  // Years are counted from March, so February's leap day ends the year. Trace for 1970-01-01: yy
  // 1969, era 4, yoe 369, doy (153×10+2)/5 = 306, doe 134685+92−3+306 = 135080, days
  // 584388+135080−719468 = 0.
  const int64_t era = yy / 400;
  const int64_t yoe = yy - era * 400;
  const int64_t doy = (153 * (mo > 2 ? mo - 3 : mo + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  *fileTime = platform::FileTimeFromUnix(days * 86400 + h * 3600 + mi * 60 + s,
                                         static_cast<int64_t>(ms) * 1000000);
  return true;
}

std::string IsoUtcTime(int64_t fileTime) {
  platform::CalendarTime t = platform::UtcCalendar(fileTime);
  // fraction100ns counts 100-ns units; dividing by 10000 truncates to milliseconds, matching the
  // three digits ParseIsoUtcTime reads back.
  return Fmt("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day, t.hour, t.minute,
             t.second, t.fraction100ns / 10000);
}

std::string BuildResultJson(const ResultJsonFields& f) {
  Json j;
  j["program"] = "tvc";
  j["command"] = f.command;
  j["commandText"] = f.commandText;
  j["listing"] = f.listing;
  j["sources"] = f.sources;
  j["destination"] = f.destination;
  // Only sync jobs get this block; other modes omit the key.
  if (f.mode == MODE_SYNC) {
    // What a sync removed from the destination, where a reader looks first.
    const TotalTrans& t = f.info.total;
    j["removedFromDestination"] = {
        {"files", t.deleteFiles}, {"directories", t.deleteDirs}, {"bytes", t.deleteTrans}};
  }
  j["part"] = {{"index", f.partIndex}, {"count", f.partCount}};
  j["mode"] = f.mode;
  j["flags"] = f.flags;
  j["verifyFlags"] = f.verifyFlags;
  j["notate"] = f.notate;
  j["startTime"] = TimeOrNull(f.startTime);
  j["endTime"] = TimeOrNull(f.endTime);
  // elapsedMs is the snapshot's tickCount and execMs its execTickCount, the job clock that leaves
  // out suspended time.
  j["elapsedMs"] = f.info.tickCount;
  j["execMs"] = f.info.execTickCount;
  const JobRates rates = RatesOf(f.info, f.mode);
  j["rates"] = {{"bytesPerSecond", rates.bytesPerSecond}, {"filesPerSecond", rates.filesPerSecond}};
  j["exitStatus"] = f.exitStatus;
  // Derived from the exit status alone, so a run whose status is -1 because it was cancelled also
  // counts as not succeeded.
  j["succeeded"] = f.exitStatus == 0;
  j["started"] = f.started;
  j["cancelled"] = f.cancelled;
  j["reason"] = f.reason;
  j["fileLog"] = f.fileLog;
  j["errorText"] = f.errorText;
  j["execution"] = Counters(f.info.total);
  j["estimate"] = Counters(f.info.preTotal);
  j["notPreserved"] = f.info.notPreserved;
  // Names and paths of the system are bytes; a name that is not UTF-8 is kept readable with
  // replacement characters rather than making the whole result unwritable.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Status WriteResultJson(const std::string& path, const std::string& text) {
  // Job paths are nobody else's business: the result is readable by its owner only.
  return platform::WriteFileAtomic(path, text, 0600);
}

}  // namespace tvc
