// Engine setup and thread lifecycle: taking over a job, preparing paths and volumes, starting
// and ending the threads, statistics, suspension.
#include "engine/tarvo.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path_style.h"
#include "platform/time.h"

namespace tvc {

namespace {

constexpr size_t kStackSize = 8 * 1024 * 1024;
constexpr int kOpenWorkers = 20;

// The directory that holds `p` (an absolute path that is not a root), with its separator.
std::string ParentOf(const std::string& p) {
  size_t root = platform::PathRootLength(p);
  size_t end = p.size() > 1 ? p.size() - 2 : 0;
  while (end > root && !platform::IsPathSep(p[end])) --end;
  if (end < root) return p.substr(0, root);
  return p.substr(0, end + 1);
}

std::string NameOf(const std::string& p) {
  std::string s = platform::StripTrailingSeps(p);
  size_t slash = s.size();
  while (slash > 0 && !platform::IsPathSep(s[slash - 1])) --slash;
  return s.substr(slash);
}

std::string WithSlash(std::string p) {
  return platform::WithTrailingSep(std::move(p));
}

}  // namespace

// ------------------------------------------------------------------------------ stat buffers

Tarvo::StatBuf::~StatBuf() {
  Free();
}

bool Tarvo::StatBuf::Init(size_t reserve) {
  Free();
  size_t page = platform::PageSize();
  reserve = (reserve + page - 1) / page * page;
  base_ = static_cast<char*>(platform::ReserveMemory(reserve));
  if (!base_) return false;
  reserved_ = reserve;
  committed_ = 0;
  used_ = 0;
  return true;
}

void Tarvo::StatBuf::Free() {
  if (base_) platform::ReleaseMemory(base_, reserved_);
  base_ = nullptr;
  reserved_ = committed_ = used_ = 0;
}

FileStat* Tarvo::StatBuf::Reserve(size_t bytes) {
  if (!base_) return nullptr;
  if (used_ + bytes > committed_) {
    // Grow in 256 KiB steps so that huge directories need no reallocation and records never
    // move.
    size_t want = std::max(used_ + bytes, committed_ + 256 * 1024);
    want = std::min((want + 0x3ffff) & ~size_t{0x3ffff}, reserved_);
    if (want < used_ + bytes) return nullptr;
    if (!platform::CommitMemory(base_ + committed_, want - committed_)) return nullptr;
    committed_ = want;
  }
  return reinterpret_cast<FileStat*>(base_ + used_);
}

// ------------------------------------------------------------------------------ counters

void Tarvo::Counters::CopyTo(TotalTrans* t) const {
  int64_t vals[C_count];
  for (size_t i = 0; i < C_count; ++i) vals[i] = v[i].load(std::memory_order_relaxed);
  static_assert(sizeof(vals) == sizeof(TotalTrans));
  std::memcpy(static_cast<void*>(t), vals, sizeof vals);
  t->ComputeSums();
}

// ------------------------------------------------------------------------------ lifecycle

Tarvo::Tarvo() {
  preTotal_.Clear();
  total_.Clear();
  share_.SetDriveMng(&drvMng_);
}

bool Tarvo::RegisterProc(int cpuCount, int maxRun, int force, ShareStat* stat) {
  return share_.RegisterProc(srcDriveMask_, cpuCount, maxRun, force, stat);
}

Tarvo::~Tarvo() {
  End();
}

void Tarvo::ResetJobState() {
  srcList_.clear();
  srcRecs_.clear();
  dstBase_.clear();
  sameDirRename_ = false;
  copyDirItself_ = false;
  abortFlag_.store(0);
  havePrevSrc_ = false;
  curSrcIdx_ = -1;
  dstBaseId_ = {};
  dstTargetId_ = {};
}

bool Tarvo::RegisterInfo(const std::vector<std::string>& sources,
                         const std::vector<std::string>& destinations, Info* info) {
  ResetJobState();
  info_ = *info;
  ignoreErr_ = info_.ignoreErr;
  grace_ = info_.timeDiffGrace;
  ClearErrorText();

  listingOnly_ = info_.flags & LISTING_ONLY;
  fileLogEnabled_ = (info_.flags & FILE_LOG) || listingOnly_;
  estimate_ = info_.flags & PRE_ESTIMATE;
  if (info_.mode != MODE_SYNC) info_.flags &= ~DEL_SYNC_FIRST;
  maxReadSize_ = maxWriteSize_ = info_.maxOvlSize;

  // Synchronisation, move, verification, deletion and the test mode need parts of the engine
  // that are not built yet; running them as plain copies would report success for work not
  // done.
  if (info_.mode != MODE_COPY && info_.mode != MODE_EXIST_COPY) {
    ConfirmErr("This command is not available in this build", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }

  // Options whose machinery does not exist yet are refused rather than silently ignored: a
  // job asked to verify, or to keep ACLs, streams or hard links, must not report success
  // without having done it.
  if ((info_.verifyFlags & (VERIFY | VERIFY_FULL | DIGEST_ONLY | VERIFY_INFO)) ||
      (info_.flags & (WITH_ACL | WITH_ALTSTREAM | RESTORE_HARDLINK))) {
    ConfirmErr("This option is not available in this build (verify, acl, stream, linkdest)",
               nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }

  // Two full rounds of maxOvlNum I/Os of maxOvlSize, with a header allowance each, must fit.
  bool needsBuffer = !listingOnly_ && !(info_.mode == MODE_DELETE &&
                                        !(info_.flags & (WIPE_DELETE | WIPE_DELETE_NSA)));
  if (needsBuffer) {
    int64_t need =
        (2 * (static_cast<int64_t>(info_.maxOvlSize) + 16384) * info_.maxOvlNum + (1 << 20) - 1) >>
        20;
    if (static_cast<int64_t>(info_.bufSize) < need * (1 << 20) || info_.bufSize < 0x80000 ||
        info_.bufSize > 0x40000000u) {
      char msg[128];
      snprintf(msg, sizeof msg,
               "Too large or small Main Buffer.\r\n need %lldMB or over and under 1023MB",
               static_cast<long long>(need));
      ConfirmErr(msg, nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    }
  }
  if ((info_.flags & FOLLOW_REPARSE) && (info_.mode == MODE_MOVE || info_.mode == MODE_DELETE)) {
    ConfirmErr("Illegal Flags (junction/symlink)", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  if (sources.empty() || destinations.empty()) {
    ConfirmErr("No source or destination", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  srcList_ = sources;
  srcRecs_.assign(sources.size(), SrcRecord{});

  // The run table is opened with the first job, not before: a controller that never runs a
  // job leaves no shared object behind.
  if (!shareOpened_) {
    share_.Init();
    shareOpened_ = true;
  }
  // Physical drives: which slots the job touches, for the run table and the same-disk choice.
  drvMng_.ConfigureJob(info_.netDrvMode, info_.driveMap, info_.raidMap);
  std::vector<std::string> touched;
  for (const auto& s : sources) {
    auto a = platform::AbsolutePath(s);
    touched.push_back(a.ok() ? a.value() : s);
  }
  {
    auto a = platform::AbsolutePath(destinations[0]);
    touched.push_back(a.ok() ? a.value() : destinations[0]);
  }
  srcDriveMask_ = drvMng_.JobDriveMask(touched);

  if (!InitDstPath(destinations[0])) return false;
  if (!InitSrcPath(0)) return false;
  info->sameDirRename = sameDirRename_ ? 1 : 0;
  info_.sameDirRename = info->sameDirRename;
  info->overWrite = info_.overWrite;
  return !IsAbort();
}

bool Tarvo::InitDstPath(const std::string& dst) {
  auto abs = platform::AbsolutePath(dst);
  if (!abs.ok()) {
    ConfirmErr("GetFullPathName", &dst, CEF_STOP, abs.status().code());
    return false;
  }
  std::string path = abs.value();
  bool userSep = !dst.empty() && platform::IsPathSep(dst.back());
  auto meta = platform::GetMeta(path, true);
  if (!meta.ok()) {
    // A destination that does not exist yet is created; nothing there can be compared.
    dstExists_ = false;
    info_.overWrite = OW_ALWAYS;
  } else if (!meta->isDir()) {
    ConfirmErr("Not a directory", &path, CEF_STOP | CEF_NOAPI);
    return false;
  } else {
    dstExists_ = true;
    dstBaseId_ = {true, meta->dev, meta->ino};
  }
  dstBase_ = WithSlash(path);
  copyDirItself_ = userSep || srcList_.size() > 1;

  auto vol = platform::QueryVolume(path);
  if (vol.ok()) {
    dstVol_ = vol.value();
  } else {
    dstVol_ = platform::VolumeInfo{};
    dstVol_.sectorSize = 4096;
    dstVol_.clusterSize = 4096;
    dstVol_.fsFlags = platform::FS_OTHER;
  }
  dstFsFlags_ = dstVol_.fsFlags | DriveAttrFlags(path);
  dstDev_ = dstVol_.dev;
  dstSectorSize_ = std::max<int64_t>(512, dstVol_.sectorSize);
  dstCluster_ = std::clamp<int64_t>(std::max<int64_t>(dstVol_.clusterSize, dstSectorSize_),
                                    info_.minClusterSize, info_.maxClusterSize);
  dstDirectIo_ = dstVol_.directIo;
  if (dstFsFlags_ & platform::FS_NET)
    nbMinSize_ = INT64_MAX;
  else if (dstFsFlags_ & (platform::FS_NTFS | platform::FS_REFS))
    nbMinSize_ = info_.nbMinSizeNtfs;
  else
    nbMinSize_ = info_.nbMinSizeFat;
  Trace("minSize = %lld (ntfs=%lld fat=%lld)\n", static_cast<long long>(nbMinSize_),
        static_cast<long long>(info_.nbMinSizeNtfs), static_cast<long long>(info_.nbMinSizeFat));
  return true;
}

bool Tarvo::InitSrcPath(int idx) {
  SrcRecord& rec = srcRecs_[idx];
  const std::string& given = srcList_[idx];
  auto abs = platform::AbsolutePath(given);
  if (!abs.ok()) {
    ConfirmErr("GetFullPathName", &given, srcRecs_[0].prepared ? 0 : CEF_STOP, abs.status().code());
    return false;
  }
  std::string path = abs.value();
  path = platform::StripTrailingSeps(std::move(path));
  rec = SrcRecord{};
  rec.displayPath = path;

  bool followLinks = info_.flags & FOLLOW_REPARSE;
  auto meta = platform::GetMeta(path, false);
  bool isDir = meta.ok() && meta->isDir();
  bool isLink = meta.ok() && meta->isLink();
  if (isLink && followLinks) {
    auto target = platform::GetMeta(path, true);
    if (target.ok()) isDir = target->isDir(), isLink = false;
  }
  bool isRoot = platform::IsRootPath(path);
  if (isDir && !isLink && !(copyDirItself_ && !isRoot)) {
    rec.listDir = WithSlash(path);  // its contents
  } else if (isRoot) {
    rec.listDir = WithSlash(path);
  } else {
    // The entry itself: a file, a link, a directory copied as a whole, or a missing path whose
    // listing then reports the error.
    rec.listDir = ParentOf(path);
    rec.singleName = NameOf(path);
    rec.isDirItself = isDir;
  }
  rec.dstDir = dstBase_;

  // The same directory under another spelling (links, "..", bind mounts) is found by file
  // identity, not by comparing strings: writing onto the source would destroy it.
  auto listMeta = platform::GetMeta(rec.listDir, true);
  if (listMeta.ok() && dstBaseId_.known && listMeta->dev == dstBaseId_.dev &&
      listMeta->ino == dstBaseId_.ino) {
    if (info_.mode == MODE_COPY && (info_.flags & SAMEDIR_RENAME)) {
      sameDirRename_ = true;
    } else {
      ConfirmErr("Source and DestDir are identical.", nullptr,
                 (srcRecs_[0].prepared ? 0 : CEF_STOP) | CEF_NOAPI);
      return false;
    }
  }
  if (info_.mode == MODE_MOVE && isDir && !isLink) {
    std::string d = dstBase_;
    std::string s = WithSlash(path);
    if (d.compare(0, s.size(), s) == 0) {
      ConfirmErr("Can not move parent directory to child directory", nullptr,
                 (srcRecs_[0].prepared ? 0 : CEF_STOP) | CEF_NOAPI);
      return false;
    }
  }

  platform::VolumeInfo vol{};
  auto v = platform::QueryVolume(path);
  if (v.ok()) {
    vol = v.value();
  } else {
    vol.sectorSize = 4096;
    vol.clusterSize = 4096;
    vol.fsFlags = platform::FS_OTHER;
  }
  rec.dev = vol.dev;
  vol.fsFlags |= DriveAttrFlags(path);
  if (!havePrevSrc_ || vol.dev != prevSrcDev_) {
    srcPathForDisk_ = path;
    ComputeVolumeParams(vol);
    prevSrcDev_ = vol.dev;
    havePrevSrc_ = true;
  }
  rec.prepared = true;
  return true;
}

bool Tarvo::ComputeSameDisk(const std::string& srcPath) {
  return drvMng_.IsSameDrive(srcPath, dstBase_);
}

uint32_t Tarvo::DriveAttrFlags(const std::string& path) {
  int slot = drvMng_.GetDriveSlot(path);
  if (slot < 0) return 0;
  uint32_t a = drvMng_.slot(slot).attrs;
  uint32_t f = 0;
  if (a & DRVATTR_SSD) f |= platform::FS_SSD;
  if (a & DRVATTR_WEBDAV) f |= platform::FS_WEBDAV;
  return f;
}

void Tarvo::ComputeVolumeParams(const platform::VolumeInfo& src) {
  srcVol_ = src;
  srcFsFlags_ = src.fsFlags;
  srcSectorSize_ = std::max<int64_t>(512, src.sectorSize);
  srcCluster_ = std::clamp<int64_t>(std::max<int64_t>(src.clusterSize, srcSectorSize_),
                                    info_.minClusterSize, info_.maxClusterSize);
  srcDirectIo_ = src.directIo;
  sectorSize_ = std::max(srcCluster_, dstCluster_);
  memAlign_ = std::max<int64_t>({srcSectorSize_, dstSectorSize_, 4096});
  bool same;
  if (info_.flags & FIX_SAMEDISK)
    same = true;
  else if (info_.flags & FIX_DIFFDISK)
    same = false;
  else
    same = ComputeSameDisk(srcPathForDisk_);
  isSameDisk_ = same;
  int64_t limit = same ? info_.bufSize : info_.bufSize / 4;
  int64_t r = std::max<int64_t>(std::min<int64_t>(maxReadSize_, limit), 256 * kKiB);
  r = RoundDown(r, 256 * kKiB);
  maxReadSize_ = r;
  if (maxWriteSize_ > r) maxWriteSize_ = r;
  auto localNtfs = [](uint32_t f) {
    return (f & (platform::FS_NTFS | platform::FS_REFS)) && !(f & platform::FS_NET);
  };
  grace_ = info_.timeDiffGrace;
  if (grace_ < 10000 && (!localNtfs(srcFsFlags_) || !localNtfs(dstFsFlags_))) grace_ = 10000;
  Trace("srcSector=%lld/%lld, dstSector=%lld/%lld memAlign=%lld, wtrunc=%d\n",
        static_cast<long long>(srcCluster_), static_cast<long long>(srcSectorSize_),
        static_cast<long long>(dstCluster_), static_cast<long long>(dstSectorSize_),
        static_cast<long long>(memAlign_), (info_.flags & WRITE_TRUNCATE) ? 1 : 0);
}

bool Tarvo::AllocBuffers() {
  int64_t size;
  if (listingOnly_) {
    size = 128 * kKiB;
  } else {
    int64_t per = static_cast<int64_t>(info_.maxOvlNum) * info_.maxOvlSize;
    size = info_.bufSize + (per ? info_.bufSize / per : 0) * 4096 + 16384;
  }
  size = RoundUp(size, 4096);
  // Extra room so that the base can be aligned for direct I/O whatever memAlign is.
  mainBufReserved_ = static_cast<size_t>(size + memAlign_);
  char* raw = static_cast<char*>(platform::ReserveMemory(mainBufReserved_));
  if (!raw || !platform::CommitMemory(raw, mainBufReserved_)) {
    if (raw) platform::ReleaseMemory(raw, mainBufReserved_);
    ConfirmErr("Can't alloc memory(mainBuf)", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  rawMainBuf_ = raw;
  uintptr_t a = reinterpret_cast<uintptr_t>(raw);
  mainBuf_ = reinterpret_cast<char*>(RoundUp(static_cast<int64_t>(a), memAlign_));
  ring_ = RingState{};
  ring_.size = size;

  size_t attr = std::max<size_t>(info_.maxAttrSize, 4u << 20);
  size_t dirs = std::max<size_t>(info_.maxDirSize, 4u << 20);
  if (!fileStatBuf_.Init(attr) || !dstStatBuf_.Init(attr) || !dirStatBuf_.Init(dirs)) {
    ConfirmErr("Can't alloc memory(misc stat)", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  return true;
}

void Tarvo::FreeBuffers() {
  if (rawMainBuf_) platform::ReleaseMemory(rawMainBuf_, mainBufReserved_);
  rawMainBuf_ = nullptr;
  mainBuf_ = nullptr;
  fileStatBuf_.Free();
  dstStatBuf_.Free();
  dirStatBuf_.Free();
  dstIndex_.clear();
  dstTable_.clear();
  mkdirQueue_.clear();
  openArray_.clear();
}

bool Tarvo::Start(TransInfo* ti) {
  if (readThread_.running() || writeThread_.running() || runningReaders_.load() > 0) {
    char msg[80];
    snprintf(msg, sizeof msg, "Internal error(Start(%d/%d/%d))", readThread_.running() ? 1 : 0,
             writeThread_.running() ? 1 : 0, runningReaders_.load());
    ConfirmErr(msg, nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  preTotal_.Clear();
  total_.Clear();
  preSearch_ = estimate_;
  delPhase_ = (info_.flags & DEL_SYNC_FIRST) != 0;
  cur_ = estimate_ ? &preTotal_ : &total_;
  doExec_ = !listingOnly_ && !estimate_;
  writeEnabled_ = !listingOnly_ && !estimate_;
  abortFlag_ = 0;
  reqSerial_ = 1;
  fileIdCounter_ = 1;
  failedFileId_ = 0;
  pendingList_.Clear();
  writeQueue_.Clear();
  keptReqs_.Clear();
  writeReq_ = nullptr;
  dstJob_ = DstListJob{};
  suspended_ = false;
  {
    std::lock_guard<std::mutex> lk(listMutex_);
    listBuf_.clear();
    listBufEnabled_ = fileLogEnabled_;
  }
  if (!AllocBuffers()) {
    FreeBuffers();
    return false;
  }
  startTick_ = static_cast<int64_t>(platform::TickCount64());
  execStartTick_ = estimate_ ? 0 : startTick_.load();
  endTick_ = 0;
  if (ti) GetTransInfo(ti, false);

  {
    std::lock_guard<std::mutex> lk(openMutex_);
    openRun_ = true;
    openQueue_.clear();
    openQueueHead_ = 0;
    openOutstanding_ = 0;
  }
  openThreads_.clear();
  openThreads_.resize(kOpenWorkers);
  int openWorkers = 0;
  Status started;
  for (auto& t : openThreads_) {
    started = t.Start([this] { OpenThread(); });
    if (!started.ok()) break;
    ++openWorkers;
  }
  // Without a single open worker no file would ever be opened and the reader would wait for
  // ever; with some of them the job only opens fewer files at a time.
  if (openWorkers > 0) started = Status::Ok();
  if (started.ok() && !noWriterForTest_)
    started = writeThread_.Start([this] { WriteThread(); }, kStackSize);
  if (started.ok()) {
    runningReaders_ = 1;
    started = readThread_.Start([this] { ReadThread(); }, kStackSize);
    if (!started.ok()) runningReaders_ = 0;
  }
  if (!started.ok()) {
    ConfirmErr("CreateThread", nullptr, CEF_STOP, started.code());
    End();
    return false;
  }
  return true;
}

void Tarvo::CloseWorkThreads() {
  Trace("CloseWorkThreads(%x)\n", platform::CurrentThreadId());
  while (!writeThread_.Join(1000)) {
    std::lock_guard<std::mutex> lk(reqMutex_);
    reqCond_.notify_all();
  }
  {
    std::unique_lock<std::mutex> lk(openMutex_);
    while (openQueueHead_ < openQueue_.size() && !IsAbort())
      openCond_.wait_for(lk, std::chrono::milliseconds(100));
    openRun_ = false;
    openCond_.notify_all();
  }
  for (auto it = openThreads_.rbegin(); it != openThreads_.rend(); ++it) {
    while (!it->Join(1000)) {
      std::lock_guard<std::mutex> lk(openMutex_);
      openCond_.notify_all();
    }
  }
  openThreads_.clear();
}

bool Tarvo::End() {
  abortFlag_ = 1;
  while (readThread_.running()) {
    {
      std::lock_guard<std::mutex> lk(reqMutex_);
      reqCond_.notify_all();
    }
    {
      std::lock_guard<std::mutex> lk(openMutex_);
      openCond_.notify_all();
    }
    readThread_.Join(1000);
  }
  // Without a reader (a failed start) the other threads are joined here.
  while (writeThread_.running()) {
    {
      std::lock_guard<std::mutex> lk(reqMutex_);
      reqCond_.notify_all();
    }
    writeThread_.Join(1000);
  }
  {
    std::lock_guard<std::mutex> lk(openMutex_);
    openRun_ = false;
    openCond_.notify_all();
  }
  for (auto& t : openThreads_) t.Join(-1);
  openThreads_.clear();
  CloseQueuedFiles();
  readIo_.reset();
  writeIo_.reset();
  FreeBuffers();
  // The run slot of this job is given back (skipped when another instance holds the table
  // lock this instant; the record is then purged as soon as this process is gone).
  if (share_.ownState() != 0) share_.ReleaseProc();
  srcRecs_.clear();
  return true;
}

bool Tarvo::IsStarting() const {
  return readThread_.running() || writeThread_.running();
}

bool Tarvo::Suspend() {
  if (!readThread_.running() && !writeThread_.running()) return false;
  if (suspended_.exchange(true)) return false;
  suspendTick_ = static_cast<int64_t>(platform::TickCount64());
  return true;
}

bool Tarvo::Resume() {
  if (!suspended_.load()) return false;
  int64_t paused = static_cast<int64_t>(platform::TickCount64()) - suspendTick_.load();
  startTick_ += paused;
  if (execStartTick_.load()) execStartTick_ += paused;
  suspended_ = false;
  return true;
}

void Tarvo::SetWaitLv(uint32_t waitLv, bool lowIo) {
  waitLv_ = waitLv;
  lowIo_ = lowIo;
}

bool Tarvo::GetTransInfo(TransInfo* ti, bool fullInfo) {
  ti->preSearch = preSearch_;
  ti->delPhase = delPhase_;
  preTotal_.CopyTo(&ti->preTotal);
  total_.CopyTo(&ti->total);
  int64_t now = endTick_.load() ? endTick_.load() : static_cast<int64_t>(platform::TickCount64());
  if (suspended_.load()) now = suspendTick_.load();
  int64_t st = startTick_.load();
  ti->tickCount = st ? static_cast<uint32_t>(now - st) : 0;
  int64_t ex = execStartTick_.load();
  ti->execTickCount = ex ? static_cast<uint32_t>(now - ex) : 0;
  ti->isSameDisk = isSameDisk_;
  ti->ignoreErr = ignoreErr_;
  ti->waitLv = waitLv_;
  if (fullInfo) {
    std::lock_guard<std::mutex> lk(curPathMutex_);
    ti->curPath = curPath_;
  }
  return true;
}

}  // namespace tvc
