/*
 * Builds a job's statistics text from one snapshot of the engine's counters. Update consults the
 * remain estimator only when the job has PRE_ESTIMATE and its pre-search is over. It may prepend a
 * "--Remain" line, then lets StatisticsBlock choose the estimate, delete, verify or copy block.
 * RatesOf supplies the per-second figures the copy block converts to units, and Ticks keeps every
 * division by elapsed milliseconds away from zero. Reset clears the estimator and texts so that a
 * new job starts from nothing.
 */
#include "app/job_status.h"

#include "app/stat_format.h"
#include "engine/info.h"
#include "support/format.h"
#include "support/res_str.h"

namespace tvc {

namespace {

// The remain line appears only once the estimated fraction done reaches this value; below it the
// line is left out even when percentDone_ is already set.
constexpr double kMinEstimateFraction = 0.0001;

struct RateUnit {
  double divisor;
  const char* text;
};

// The divisor is applied twice, so a notate other than 0 turns 2,097,152 bytes/s into 2 MiB/s,
// while notate 0 turns 2,000,000 bytes/s into 2 MB/s.
RateUnit UnitFor(int notate) {
  return notate != 0 ? RateUnit{1024, "MiB/s"} : RateUnit{1000, "MB/s"};
}

bool IsListing(const StatusJob& job) {
  return (job.flags & LISTING_ONLY) != 0;
}
bool Verifies(const StatusJob& job) {
  return (job.verifyFlags & (VERIFY | VERIFY_FULL)) != 0;
}

// Ticks of 0 would divide by zero; the engine reports 0 before its first millisecond.
double Ticks(uint32_t t) {
  return t == 0 ? 1.0 : static_cast<double>(t);
}

}  // namespace

// A sync removes what the source does not have; the count, in words, is what a user must see
// before the statistics (a forgotten trailing '/' on --to= shows up here).
std::string SyncSummary(const TotalTrans& t, bool listingRun, int32_t mode) {
  if (mode != MODE_SYNC) return "";
  // The singular resource is chosen only for exactly 1; a count of 0 takes the plural form.
  const std::string files = LoadFmt(t.deleteFiles == 1 ? IDS_COUNT_FILE_ONE : IDS_COUNT_FILES,
                                    static_cast<long long>(t.deleteFiles));
  const std::string dirs = LoadFmt(t.deleteDirs == 1 ? IDS_COUNT_DIR_ONE : IDS_COUNT_DIRS,
                                   static_cast<long long>(t.deleteDirs));
  return LoadFmt(listingRun ? IDS_SYNC_WOULD_REMOVE : IDS_SYNC_REMOVED, files.c_str(), dirs.c_str(),
                 FormatInt(t.deleteTrans).c_str());
}

JobRates RatesOf(const TransInfo& ti, int32_t mode) {
  const TotalTrans& t = ti.total;
  // execTickCount is in milliseconds: 2500 ticks gives 2.5 s, and 1,000,000 bytes then gives
  // 400,000 bytes/s. A count of 0 is read as 1 ms.
  const double seconds = Ticks(ti.execTickCount) / 1000;
  int64_t bytes = t.writeTrans, files = t.writeFiles;
  // A deletion keeps writeTrans as its byte figure, the wipe overwrites, but counts deleted files.
  // A test that read nothing keeps its write figures.
  if (mode == MODE_DELETE) {
    files = t.deleteFiles;
  } else if (mode == MODE_TEST && t.readTrans != 0) {
    // A read test writes nothing: its figures are what it read.
    bytes = t.readTrans;
    files = t.readFiles;
  }
  return JobRates{static_cast<double>(bytes) / seconds, static_cast<double>(files) / seconds};
}

namespace {

// Shows the pre-search counters: a deletion shows what it would remove, any other mode what it
// would read. The file rate divides by tickCount, not execTickCount.
std::string EstimatePhaseBlock(const TransInfo& ti, const StatusJob& job) {
  const TotalTrans& p = ti.preTotal;
  const bool del = job.mode == MODE_DELETE;
  int64_t bytes = del ? p.deleteTrans : p.readTrans;
  int64_t files = del ? p.deleteFiles : p.readFiles;
  int64_t dirs = del ? p.deleteDirs : p.readDirs;
  return Fmt(
      "---- Estimating ... ----\r\nPreTrans = %s MiB\r\nPreFiles = %s (%s)\r\nPreTime  = "
      "%s\r\nPreRate  = %s files/s",
      FormatMiB(bytes).c_str(), FormatInt(files).c_str(), FormatInt(dirs).c_str(),
      FormatMillis(ti.tickCount == 0 ? 1 : ti.tickCount).c_str(),
      FormatRate(static_cast<double>(files) * 1000 / Ticks(ti.tickCount)).c_str());
}

std::string DeleteBlock(const TransInfo& ti, const StatusJob& job) {
  const TotalTrans& t = ti.total;
  const RateUnit unit = UnitFor(job.notate);
  const double exec = Ticks(ti.execTickCount);
  std::string head =
      Fmt("TotalDel   = %s MiB\r\nDelFiles   = %s (%s)\r\nTotalTime  = %s",
          FormatMiB(t.deleteTrans).c_str(), FormatInt(t.deleteFiles).c_str(),
          FormatInt(t.deleteDirs).c_str(), FormatMillis(static_cast<int64_t>(exec)).c_str());
  // A listing ends here with a trailing CR LF; the full block below ends without one.
  if (IsListing(job)) return head + "\r\n";
  std::string s =
      head + "\r\nFileRate   = " + FormatRate(static_cast<double>(t.deleteFiles) * 1000 / exec) +
      " files/s";
  // The overwrite rate is the wipe's written bytes over execution seconds, in the unit that notate
  // chooses.
  if (job.flags & (WIPE_DELETE | WIPE_DELETE_NSA)) {
    double overwrite =
        static_cast<double>(t.writeTrans) / (exec / 1000) / unit.divisor / unit.divisor;
    s += "\r\nOverWrite  = " + FormatRate(overwrite) + " " + unit.text;
  }
  return s;
}

std::string TransferLines(const TotalTrans& t, const StatusJob& job) {
  // When hard links are restored, the file count reads "written/linked", for example "120/7".
  const bool links = (job.flags & RESTORE_HARDLINK) != 0;
  std::string files =
      links ? FormatInt(t.writeFiles) + "/" + FormatInt(t.linkFiles) : FormatInt(t.writeFiles);
  if (IsListing(job)) {
    return "TotalSize  = " + FormatMiB(t.writeTrans) + " MiB\r\nTotalFiles = " + files + " (" +
           FormatInt(t.writeDirs) + ")\r\n";
  }
  return "TotalRead  = " + FormatMiB(t.readTrans) +
         " MiB\r\nTotalWrite = " + FormatMiB(t.writeTrans) + " MiB\r\nTotalFiles = " + files +
         " (" + FormatInt(t.writeDirs) + ")\r\n";
}

std::string CopyBlock(const TransInfo& ti, const StatusJob& job) {
  const TotalTrans& t = ti.total;
  std::string s = TransferLines(t, job);
  // Skip lines appear only when something was skipped, so a clean copy shows none.
  if (t.skipFiles != 0 || t.skipDirs != 0) {
    // 'D' marks the skips of a deletion pass that runs before the copy.
    char c = ti.delPhase ? 'D' : ' ';
    s += Fmt("TotalSkip%c = %s MiB\r\nSkipFiles%c = %s (%s)\r\n", c, FormatMiB(t.skipTrans).c_str(),
             c, FormatInt(t.skipFiles).c_str(), FormatInt(t.skipDirs).c_str());
  }
  if (t.deleteFiles != 0 || t.deleteDirs != 0) {
    s += "TotalDel   = " + FormatMiB(t.deleteTrans) +
         " MiB\r\nDelFiles   = " + FormatInt(t.deleteFiles) + " (" + FormatInt(t.deleteDirs) +
         ")\r\n";
  }
  const RateUnit unit = UnitFor(job.notate);
  const JobRates rates = RatesOf(ti, job.mode);
  const double rate = rates.bytesPerSecond / unit.divisor / unit.divisor;
  const double fileRate = rates.filesPerSecond;
  // TotalTime shows tickCount, while the rates below come from execTickCount through RatesOf.
  const std::string time = FormatMillis(ti.tickCount == 0 ? 1 : ti.tickCount);
  if (IsListing(job)) {
    s += "TotalTime  = " + time + "\r\n";
  } else {
    s += "TotalTime  = " + time + "\r\nTransRate  = " + FormatRate(rate) + " " + unit.text +
         "\r\nFileRate   = " + FormatRate(fileRate) + " files/s";
  }
  if (Verifies(job)) {
    s += "\r\nVerifyRead = " + FormatMiB(t.verifyTrans) +
         " MiB\r\nVerifyFiles= " + FormatInt(t.verifyFiles);
  }
  // Entries whose copy lost something the destination cannot keep (ACLs, owners, attributes,
  // streams, time precision); each has a record in the file log.
  if (ti.notPreserved != 0 || (job.flags & (WITH_ACL | WITH_ALTSTREAM)))
    s += "\r\nNotPreserved = " + FormatInt(ti.notPreserved);
  return s;
}

}  // namespace

void JobStatus::Reset() {
  estimator_.Reset();
  statusText_.clear();
  resultText_.clear();
  // -1 means no estimate until the next Update computes one.
  percentDone_ = -1;
  remainSeconds_ = -1;
}

std::string JobStatus::ResultText(const TotalTrans& total) {
  return "(ErrFiles : " + FormatInt(total.errFiles) + " / ErrDirs : " + FormatInt(total.errDirs) +
         ")";
}

std::string JobStatus::StatisticsBlock(const TransInfo& ti, const StatusJob& job) {
  // The pre-search check comes first, so during estimation every mode shows the estimate block.
  if (ti.preSearch) return EstimatePhaseBlock(ti, job);
  if (job.mode == MODE_DELETE) return DeleteBlock(ti, job);
  if (job.mode == MODE_VERIFY) {
    return "VerifyRead = " + FormatMiB(ti.total.verifyTrans) +
           " MiB\r\nVerifyFiles= " + FormatInt(ti.total.verifyFiles);
  }
  return CopyBlock(ti, job);
}

void JobStatus::Update(const TransInfo& ti, const StatusJob& job, bool final, bool errorTextGrew) {
  // Reset on each call, so the getters report -1 whenever this update produces no estimate.
  percentDone_ = -1;
  remainSeconds_ = -1;
  double fraction = 0;
  if ((job.flags & PRE_ESTIMATE) && !ti.preSearch) {
    EstimateParams p;
    p.deleteMode = job.mode == MODE_DELETE;
    p.isSameDisk = ti.isSameDisk;
    p.verifyFull = (job.verifyFlags & VERIFY_FULL) != 0;
    EstimateResult r = estimator_.Estimate(ti.preTotal, ti.total, p, ti.execTickCount);
    fraction = r.fraction;
    percentDone_ = r.percentDone;
    remainSeconds_ = r.remainSeconds;
  }
  std::string s;
  // A final update never shows the remain line, even when an estimate exists.
  if (!final && percentDone_ >= 0 && fraction >= kMinEstimateFraction) {
    s = Fmt("--Remain %s (%d%%)--\r\n", FormatSeconds(remainSeconds_).c_str(), percentDone_);
  }
  s += StatisticsBlock(ti, job);
  // Only a final listing gets the closing "Listing Done" line, marked "(verify)" when verification
  // was asked for.
  if (IsListing(job) && final)
    s += Fmt("\r\n---- Listing%s Done ----", Verifies(job) ? " (verify)" : "");
  statusText_ = std::move(s);
  // Otherwise resultText_ keeps the text of the last update that renewed it.
  if (final || errorTextGrew) resultText_ = ResultText(ti.total);
}

}  // namespace tvc
