// Taking over a job: checking the job record, the destination root, the drive mask, and the
// main buffer of Start.
#include <algorithm>

#include "engine/deleter.h"
#include "engine/reader.h"
#include "engine/req_ring.h"
#include "engine/tarvo.h"
#include "engine/test_thread.h"
#include "path/posix_path.h"
#include "platform/memory.h"
#include "support/res_str.h"

namespace tvc {

void Tarvo::ResetJobState() {
  srcList_.clear();
  dst_ = DstRoot{};
  abortFlag_ = false;
  deleteSectorSize_ = 4096;
}

bool Tarvo::RegisterInfo(const std::vector<std::string>& sources,
                         const std::vector<std::string>& destinations, Info* info,
                         const PathArray* include, const PathArray* exclude) {
  ResetJobState();
  info_ = *info;
  ignoreErr_ = info_.ignoreErr;
  ClearErrorText();
  // A test measures what it writes; there is nothing to estimate first.
  if (testMode()) info_.flags &= ~PRE_ESTIMATE;
  listingOnly_ = info_.flags & LISTING_ONLY;
  fileLogEnabled_ = (info_.flags & FILE_LOG) || listingOnly_;
  estimate_ = info_.flags & PRE_ESTIMATE;
  if (info_.mode != MODE_SYNC) info_.flags &= ~DEL_SYNC_FIRST;
  if (!ModeNeedsDest(info_.mode) && info_.mode != MODE_DELETE) {
    // The checks of stored records read the sources only: reader and writer never share work.
    info_.flags = (info_.flags | FIX_DIFFDISK) & ~FIX_SAMEDISK;
  }
  ext_.Reset();
  if (!CheckJob(sources, destinations)) return false;
  if (!InitFilter(include, exclude)) return false;
  srcList_ = sources;

  // The run table is opened with the first job, not before: a controller that never runs a
  // job leaves no shared object behind.
  if (!shareOpened_) {
    share_.Init();
    shareOpened_ = true;
  }
  // Physical drives: which slots the job touches, for the run table and the same-disk choice.
  drvMng_.ConfigureJob(info_.netDrvMode, info_.driveMap, info_.raidMap);
  std::vector<std::string> touched;
  // The test write mode's "source" is its plan, not a path; it takes no drive of its own.
  for (const auto& s : sources) {
    if (testMode()) break;
    auto a = env_->AbsolutePath(s);
    touched.push_back(a.ok() ? a.value() : s);
  }
  if (ModeNeedsDest(info_.mode) && !testMode()) {
    auto a = env_->AbsolutePath(destinations[0]);
    touched.push_back(a.ok() ? a.value() : destinations[0]);
  }
  srcDriveMask_ = drvMng_.JobDriveMask(touched);

  if (info_.mode == MODE_DELETE) return InitDeleteJob(sources) && !IsAbort();
  if (ModeNeedsDest(info_.mode) ? !InitDstPath(destinations[0]) : !InitNoDstPath(sources[0]))
    return false;
  if (ModeNeedsDest(info_.mode)) ext_.Setup(env_, info_, dst_.base);
  // Hard links are restored where the destination volume has them; elsewhere every name of a
  // file is copied as a file of its own.
  if (!links_.Setup(ext_.hardLinks(), std::max(info_.maxLinkHash, 300000))) {
    ConfirmErr(LoadFmt(IDS_CANT_ALLOC, "hardlink"), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  if (!(testMode() ? tester_->Register(sources) : reader_->Register(sources))) return false;
  info->sameDirRename = !testMode() && reader_->sameDirRename() ? 1 : 0;
  info_.sameDirRename = info->sameDirRename;
  info->overWrite = info_.overWrite;
  return !IsAbort();
}

// What the job asks for must exist in this build and fit the buffer it names.
bool Tarvo::CheckJob(const std::vector<std::string>& sources,
                     const std::vector<std::string>& destinations) {
  // A mode without an implementation must not run as something else and report success.
  const int32_t mode = info_.mode;
  if (mode != MODE_COPY && mode != MODE_EXIST_COPY && mode != MODE_SYNC && mode != MODE_DELETE &&
      mode != MODE_MOVE && mode != MODE_VERIFY && mode != MODE_VERIFY_READ &&
      mode != MODE_VERIFY_CHECK && !testMode()) {
    ConfirmErr(std::string(LoadStr(IDS_CMD_NOT_IN_BUILD)), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  // Two full rounds of maxOvlNum I/Os of maxOvlSize, with a header allowance each, must fit.
  if (!MainBufferFits(info_)) {
    ConfirmErr(LoadFmt(IDS_BAD_MAIN_BUF, static_cast<long long>(MainBufferNeedMiB(info_))), nullptr,
               CEF_STOP | CEF_NOAPI);
    return false;
  }
  if ((info_.flags & FOLLOW_REPARSE) && (info_.mode == MODE_MOVE || info_.mode == MODE_DELETE)) {
    ConfirmErr(std::string(LoadStr(IDS_ILLEGAL_FLAGS)), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  if (sources.empty() || (ModeNeedsDest(mode) && destinations.empty())) {
    ConfirmErr(std::string(LoadStr(IDS_NO_SRC_OR_DST)), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  return true;
}

// The include/exclude patterns and the date/size limits of the job, compiled once; a pattern
// that cannot be compiled refuses the job before anything is touched.
bool Tarvo::InitFilter(const PathArray* include, const PathArray* exclude) {
  DateSizeLimits limits{info_.fromDateFilter, info_.toDateFilter, info_.minSizeFilter,
                        info_.maxSizeFilter};
  std::string bad;
  if (!filter_.Init(include ? *include : PathArray(), exclude ? *exclude : PathArray(), limits,
                    JobPatternOptions((info_.flags & CASE_SENSITIVE) != 0), &bad)) {
    ConfirmErr(std::string(LoadStr(IDS_BAD_WILDCARD)), &bad, CEF_STOP | CEF_NOAPI);
    return false;
  }
  return true;
}

bool Tarvo::InitDstPath(const std::string& given) {
  auto abs = env_->AbsolutePath(given);
  if (!abs.ok()) {
    ConfirmErr("GetFullPathName", &given, CEF_STOP, abs.status());
    return false;
  }
  std::string path = abs.value();
  auto meta = env_->GetMeta(path, true);
  if (!meta.ok()) {
    // A destination that does not exist yet is created; nothing there can be compared.
    dst_.exists = false;
    info_.overWrite = OW_ALWAYS;
  } else if (!meta->isDir()) {
    ConfirmErr(std::string(LoadStr(IDS_NOT_A_DIRECTORY)), &path, CEF_STOP | CEF_NOAPI);
    return false;
  } else {
    dst_.exists = true;
    dst_.id = {true, meta->dev, meta->ino};
  }
  dst_.base = WithTrailingSep(path);
  dst_.copyDirItself = HasTrailingSep(given) || srcList_.size() > 1;

  auto vol = env_->QueryVolume(path);
  if (vol.ok()) {
    dst_.vol = vol.value();
  } else {
    dst_.vol = platform::VolumeInfo{};
    dst_.vol.fsFlags = platform::FS_OTHER;
  }
  dst_.fsFlags = dst_.vol.fsFlags | DriveAttrFlags(path);
  dst_.sectorSize = std::max<int64_t>(512, dst_.vol.sectorSize);
  dst_.cluster = std::clamp<int64_t>(std::max<int64_t>(dst_.vol.clusterSize, dst_.sectorSize),
                                     info_.minClusterSize, info_.maxClusterSize);
  dst_.directIo = dst_.vol.directIo;
  dst_.nbMinSize = NonBufferedMinSize(info_, dst_.fsFlags);
  Trace("minSize = %lld (ntfs=%lld fat=%lld)\n", static_cast<long long>(dst_.nbMinSize),
        static_cast<long long>(info_.nbMinSizeNtfs), static_cast<long long>(info_.nbMinSizeFat));
  return true;
}

// verify_read and verify_check have no destination: the first source's directory stands in
// for it, so that the volume values exist; nothing is written there.
bool Tarvo::InitNoDstPath(const std::string& firstSource) {
  auto abs = env_->AbsolutePath(firstSource);
  if (!abs.ok()) {
    ConfirmErr("GetFullPathName", &firstSource, CEF_STOP, abs.status());
    return false;
  }
  std::string path = StripTrailingSep(abs.value());
  auto meta = env_->GetMeta(path, true);
  std::string dir = path;
  if (!meta.ok() || !meta->isDir()) ParentDir(path, dir);
  auto vol = env_->QueryVolume(dir);
  dst_.vol = vol.ok() ? vol.value() : platform::VolumeInfo{};
  if (!vol.ok()) dst_.vol.fsFlags = platform::FS_OTHER;
  dst_.base = WithTrailingSep(dir);
  dst_.exists = true;  // never created nor compared: the identity stays unknown
  dst_.fsFlags = dst_.vol.fsFlags;
  dst_.sectorSize = std::max<int64_t>(512, dst_.vol.sectorSize);
  dst_.cluster = std::clamp<int64_t>(std::max<int64_t>(dst_.vol.clusterSize, dst_.sectorSize),
                                     info_.minClusterSize, info_.maxClusterSize);
  dst_.directIo = dst_.vol.directIo;
  dst_.nbMinSize = INT64_MAX;
  return true;
}

bool Tarvo::IsSameDrive(const std::string& srcPath) {
  return drvMng_.IsSameDrive(srcPath, dst_.base);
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

bool Tarvo::AllocMainBuffer() {
  int64_t size;
  if (listingOnly_) {
    size = 128 * kKiB;
  } else {
    int64_t per = static_cast<int64_t>(info_.maxOvlNum) * info_.maxOvlSize;
    size = info_.bufSize + (per ? info_.bufSize / per : 0) * 4096 + 16384;
  }
  size = RoundUp(size, 4096);
  // Extra room so that the base can be aligned for direct I/O whatever memAlign is.
  int64_t align = info_.mode == MODE_DELETE ? std::max<int64_t>(4096, deleteSectorSize_)
                  : testMode()              ? tester_->memAlign()
                                            : reader_->memAlign();
  mainBufReserved_ = static_cast<size_t>(size + align);
  char* raw = static_cast<char*>(platform::ReserveMemory(mainBufReserved_));
  if (!raw || !platform::CommitMemory(raw, mainBufReserved_)) {
    if (raw) platform::ReleaseMemory(raw, mainBufReserved_);
    ConfirmErr(LoadFmt(IDS_CANT_ALLOC, "mainBuf"), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  platform::AdviseLargePages(raw, mainBufReserved_);
  rawMainBuf_ = raw;
  uintptr_t a = reinterpret_cast<uintptr_t>(raw);
  mainBuf_ = reinterpret_cast<char*>(RoundUp(static_cast<int64_t>(a), align));
  mainBufSize_ = size;
  return true;
}

void Tarvo::FreeMainBuffer() {
  if (rawMainBuf_) platform::ReleaseMemory(rawMainBuf_, mainBufReserved_);
  rawMainBuf_ = nullptr;
  mainBuf_ = nullptr;
  mainBufSize_ = 0;
}

int64_t NonBufferedMinSize(const Info& info, uint32_t fsFlags) {
  if (fsFlags & platform::FS_NET) return INT64_MAX;
  if (fsFlags & (platform::FS_NTFS | platform::FS_REFS)) return info.nbMinSizeNtfs;
  return info.nbMinSizeFat;
}

}  // namespace tvc
