#include "app/result_json.h"

#include <nlohmann/json.hpp>

#include "app/job_status.h"
#include "engine/info.h"
#include "platform/time.h"
#include "platform/whole_file.h"
#include "support/format.h"

namespace tvc {

namespace {

using Json = nlohmann::ordered_json;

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
static_assert(sizeof kCounters / sizeof kCounters[0] == C_count, "every counter has a name");

Json Counters(const TotalTrans& t) {
  Json o = Json::object();
  for (const CounterName& c : kCounters) o[c.name] = t.*c.field;
  return o;
}

Json TimeOrNull(int64_t fileTime) {
  return fileTime == 0 ? Json(nullptr) : Json(IsoUtcTime(fileTime));
}

}  // namespace

std::string IsoUtcTime(int64_t fileTime) {
  platform::CalendarTime t = platform::UtcCalendar(fileTime);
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
  if (f.mode == MODE_SYNC) {
    // What a sync removed from the destination, where a reader looks first.
    const TotalTrans& t = f.info.total;
    j["removedFromDestination"] = {
        {"files", t.deleteFiles}, {"directories", t.deleteDirs}, {"bytes", t.deleteTrans}};
  }
  j["startTime"] = TimeOrNull(f.startTime);
  j["endTime"] = TimeOrNull(f.endTime);
  j["elapsedMs"] = f.info.tickCount;
  j["execMs"] = f.info.execTickCount;
  const JobRates rates = RatesOf(f.info, f.mode);
  j["rates"] = {{"bytesPerSecond", rates.bytesPerSecond}, {"filesPerSecond", rates.filesPerSecond}};
  j["exitStatus"] = f.exitStatus;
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
