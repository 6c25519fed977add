// A REQ_DELETE: the destination entry the request names is removed.
#include "engine/tarvo.h"
#include "engine/writer.h"

namespace tvc {

// A directory is removed only when it is empty: the requests that ask for one come after
// everything in it was removed (the test write mode deletes each directory after its files,
// which vanished when they were closed). A directory that still holds anything stays, and that
// is reported. The entry is removed by its name inside its directory, like everything the
// writer does.
bool Writer::DeleteEntryProc(size_t dirLen, const platform::Dir* dir) {
  Env* env = engine_->env();
  const FileStat* st = writeReq_->stat();
  const std::string name = DstName(st);
  dstPath_.resize(dirLen);
  dstPath_ += name;
  const bool isDir = st->isDir() && !st->isReparse();
  Counters& c = engine_->counters();
  if (engine_->writeEnabled()) {
    const platform::Dir* in = Usable(dir);
    Status s = !in     ? rootStatus_
               : isDir ? env->RemoveDir(platform::PathAt(*in, name))
                       : env->RemoveFile(platform::PathAt(*in, name));
    if (!s.ok()) {
      c.Add(isDir ? C_dErrDirs : C_dErrFiles, 1);
      if (!isDir) c.Add(C_dErrTrans, st->fileSize);
      engine_->ConfirmErr(isDir ? "RemoveDirectory" : "DeleteFile", &dstPath_, 0, s);
      return false;
    }
  }
  if (engine_->fileLogEnabled())
    engine_->FileLog(dstPath_, FL_DELETE | (isDir ? FL_DIR : 0), st->ftLastWriteTime,
                     isDir ? -1 : st->fileSize);
  c.Add(isDir ? C_deleteDirs : C_deleteFiles, 1);
  if (!isDir) c.Add(C_deleteTrans, st->fileSize);
  return true;
}

}  // namespace tvc
