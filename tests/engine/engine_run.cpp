/*
 * Runs one copy or delete job through a Tarvo engine. It fills an Info record from the job's
 * settings, registers the sources and filter patterns, and starts the engine. It then hands the
 * engine to the test's callback, if any, and polls the EndWatcher every 10 ms until the job ends
 * or time runs out. Totals are taken before End, and the error text and listing after it.
 */
#include "tests/engine/engine_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/helpers/end_watcher.h"

namespace tvc::testing {

CopyResult RunCopy(const std::string& src, const std::string& dst, const CopyJob& job, Env* env) {
  CopyResult r;
  EndWatcher w;
  Info info;
  info.mode = job.mode;
  info.overWrite = job.overWrite;
  info.ignoreErr = 3;  // count errors and go on; fatal ones stop the job
  // FILE_LOG is always set; WRITE_TRUNCATE is added only when job.writeTruncate is true.
  info.flags = job.flags | FILE_LOG | (job.writeTruncate ? WRITE_TRUNCATE : 0);
  info.maxOvlSize = job.maxOvlSize;
  info.maxOvlNum = job.maxOvlNum;
  info.bufSize = job.bufSize;
  info.maxOpenFiles = 64;
  info.maxAttrSize = 16 << 20;
  info.maxDirSize = 16 << 20;
  info.nbMinSizeNtfs = 64 * 1024;
  info.nbMinSizeFat = 128 * 1024;
  info.allowContFsize = job.allowContFsize;
  info.verifyFlags = job.verifyFlags;
  info.maxDigestSize = 1 << 20;
  info.notify = &w;
  // Runs after every default above, so its changes override them.
  if (job.editInfo) job.editInfo(info);
  PathArray include, exclude;
  for (const auto& p : job.include) include.RegisterPath(p);
  for (const auto& p : job.exclude) exclude.RegisterPath(p);
  // A null env falls back to Env::Default().
  Tarvo engine(env ? env : Env::Default());
  engine.SetVerifySink(job.verifySink);
  // `src` is always the first source, followed by moreSources in their order.
  std::vector<std::string> sources = {src};
  sources.insert(sources.end(), job.moreSources.begin(), job.moreSources.end());
  r.registered = engine.RegisterInfo(sources, {dst}, &info, &include, &exclude);
  engine.SetWaitLv(job.waitLv, job.lowIo);
  if (r.registered) r.started = engine.Start(nullptr);
  if (r.started) {
    if (job.whileRunning) job.whileRunning(engine);
    // 6000 rounds of 10 ms give the 60 s limit; the loop stops as soon as the watcher sees the
    // end.
    for (int i = 0; i < 6000 && !w.ended; ++i) usleep(10000);
    EXPECT_TRUE(w.ended) << "the job did not end within 60 s";
  }
  // Runs even when registration or the start failed, so the result still carries totals and error
  // text.
  engine.GetTransInfo(&r.ti, true);
  engine.End();
  engine.CopyErrorText(0, &r.errors);
  engine.TakeListing(&r.listing);
  return r;
}

CopyResult RunDelete(const std::vector<std::string>& sources, const DeleteJob& job, Env* env) {
  CopyResult r;
  EndWatcher w;
  Info info;
  info.mode = MODE_DELETE;
  info.overWrite = OW_ALWAYS;
  info.ignoreErr = 3;
  info.flags = job.flags | FILE_LOG;
  info.maxOvlSize = job.maxOvlSize;
  info.maxOvlNum = job.maxOvlNum;
  info.bufSize = job.bufSize;
  info.maxOpenFiles = 64;
  info.nbMinSizeNtfs = job.nbMinSize;
  info.nbMinSizeFat = job.nbMinSize;
  info.notify = &w;
  PathArray include, exclude;
  for (const auto& p : job.include) include.RegisterPath(p);
  for (const auto& p : job.exclude) exclude.RegisterPath(p);
  Tarvo engine(env ? env : Env::Default());
  // A delete registers no destination.
  r.registered = engine.RegisterInfo(sources, {}, &info, &include, &exclude);
  engine.SetWaitLv(job.waitLv, false);
  if (r.registered) r.started = engine.Start(nullptr);
  if (r.started) {
    if (job.whileRunning) job.whileRunning(engine);
    // 12000 rounds of 10 ms make the limit 120 s.
    for (int i = 0; i < 12000 && !w.ended; ++i) usleep(10000);
    EXPECT_TRUE(w.ended) << "the job did not end within 120 s";
  }
  engine.GetTransInfo(&r.ti, true);
  engine.End();
  engine.CopyErrorText(0, &r.errors);
  engine.TakeListing(&r.listing);
  return r;
}

}  // namespace tvc::testing
