// Preparing a source: its listing pattern, its checks against the destination, its volume and
// the I/O sizes that follow from it. Source 0 is prepared by RegisterInfo on the controller's
// thread, every later one by the reader thread when it reaches it.
#include <algorithm>

#include "engine/reader.h"
#include "filter/filter_types.h"
#include "path/posix_path.h"
#include "platform/path_style.h"
#include "support/res_str.h"

namespace tvc {

bool Reader::Register(const std::vector<std::string>& sources) {
  srcList_ = sources;
  srcRecs_.assign(sources.size(), SrcRecord{});
  sameDirRename_ = false;
  havePrevSrc_ = false;
  maxReadSize_ = engine_->info().maxOvlSize;
  dstTargetId_ = {};
  return PrepareSource(0);
}

bool Reader::PrepareSource(size_t idx) {
  std::string path;
  bool isDir = false, isLink = false;
  if (!ResolveSource(idx, &path, &isDir, &isLink)) return false;
  if (!CheckSourceAgainstDst(idx, path, isDir, isLink)) return false;
  if (!RegisterSourceFilter(idx, path)) return false;
  ApplySourceVolume(path, idx);
  srcRecs_[idx].prepared = true;
  return true;
}

// Patterns are relative to the directory a source's entries are listed from: the directory
// whose contents are copied, the directory copied as a whole (listed as one entry, depth 1),
// or the parent of a single file.
bool Reader::RegisterSourceFilter(size_t idx, const std::string& path) {
  PathFilter& filter = engine_->filter();
  if (filter.mode() == 0) return true;
  const SrcRecord& rec = srcRecs_[idx];
  const bool dirItself = !rec.singleName.empty() && rec.isDirItself;
  std::string bad;
  if (!filter.RegisterRegFilter(dirItself ? path : rec.listDir, dirItself ? 1 : 0,
                                static_cast<int>(idx), &bad)) {
    engine_->ConfirmErr(std::string(LoadStr(IDS_BAD_WILDCARD)), &bad, CEF_STOP | CEF_NOAPI);
    return false;
  }
  return true;
}

// Errors of the first source stop the job before it starts; a later source is only skipped.
static uint32_t SourceErrorFlags(bool firstPrepared) {
  return firstPrepared ? 0 : CEF_STOP;
}

bool Reader::ResolveSource(size_t idx, std::string* out, bool* isDirOut, bool* isLinkOut) {
  Env* env = engine_->env();
  const Info& info = engine_->info();
  const std::string& given = srcList_[idx];
  auto abs = env->AbsolutePath(given);
  if (!abs.ok()) {
    engine_->ConfirmErr("GetFullPathName", &given, SourceErrorFlags(srcRecs_[0].prepared),
                        abs.status());
    return false;
  }
  std::string path = StripTrailingSep(abs.value());
  SrcRecord& rec = srcRecs_[idx];
  rec = SrcRecord{};

  auto meta = env->GetMeta(path, false);
  bool isDir = meta.ok() && meta->isDir();
  bool isLink = meta.ok() && meta->isLink();
  if (isLink && (info.flags & FOLLOW_REPARSE)) {
    auto target = env->GetMeta(path, true);
    if (target.ok()) isDir = target->isDir(), isLink = false;
  }
  bool isRoot = platform::IsRootPath(path);
  if (isDir && !isLink && !(engine_->dst().copyDirItself && !isRoot)) {
    rec.listDir = WithTrailingSep(path);  // its contents
  } else if (isRoot) {
    rec.listDir = WithTrailingSep(path);
  } else {
    // The entry itself: a file, a link, a directory copied as a whole, or a missing path whose
    // listing then reports the error.
    std::string parent;
    ParentDir(path, parent);
    rec.listDir = WithTrailingSep(parent);
    rec.singleName = BaseName(path);
    rec.isDirItself = isDir;
  }
  rec.dstDir = engine_->dst().base;
  *out = path;
  *isDirOut = isDir;
  *isLinkOut = isLink;
  return true;
}

bool Reader::CheckSourceAgainstDst(size_t idx, const std::string& path, bool isDir, bool isLink) {
  const Info& info = engine_->info();
  const DstRoot& dst = engine_->dst();
  uint32_t fatal = SourceErrorFlags(srcRecs_[0].prepared);
  sameDirRename_ = false;  // decided for each source anew
  // The same directory under another spelling (links, "..", bind mounts) is found by file
  // identity, not by comparing strings: writing onto the source would destroy it.
  auto listMeta = engine_->env()->GetMeta(srcRecs_[idx].listDir, true);
  if (listMeta.ok() && dst.id.known && listMeta->dev == dst.id.dev && listMeta->ino == dst.id.ino) {
    if (info.mode == MODE_COPY && (info.flags & SAMEDIR_RENAME)) {
      sameDirRename_ = true;
    } else {
      engine_->ConfirmErr(std::string(LoadStr(IDS_SAME_SRC_DST)), &path, fatal | CEF_NOAPI);
      return false;
    }
  }
  if (info.mode == MODE_MOVE && isDir && !isLink && DstIsInside(path)) {
    engine_->ConfirmErr(std::string(LoadStr(IDS_MOVE_PARENT_TO_CHILD)), &path, fatal | CEF_NOAPI);
    return false;
  }
  return true;
}

// Whether the destination lies inside the directory `dir` (or is it), compared by identity:
// a link on the way, "..", a bind mount or another spelling reaches the same directory. The
// part of the destination that exists is walked up through its real parents.
bool Reader::DstIsInside(const std::string& dir) {
  Env* env = engine_->env();
  auto self = env->GetMeta(dir, false);
  if (!self.ok()) return false;
  std::string at = StripTrailingSep(engine_->dst().base);
  // The nearest part of the destination that exists (the rest will be made inside it).
  while (!env->GetMeta(at, true).ok()) {
    std::string parent;
    if (!ParentDir(at, parent)) return false;
    at = parent;
  }
  auto opened = env->OpenDir(at, true);
  if (!opened.ok()) return false;
  platform::Dir cur = std::move(opened.value());
  // Deep enough for any real tree; ends a walk that never reaches the root.
  for (int depth = 0; depth < 4096; ++depth) {
    auto m = env->GetMeta(platform::PathAt::Itself(cur), false);
    if (!m.ok()) return false;
    if (m->dev == self->dev && m->ino == self->ino) return true;
    auto up = env->OpenDir(platform::PathAt(cur, ".."), false);
    if (!up.ok()) return false;
    auto um = env->GetMeta(platform::PathAt::Itself(up.value()), false);
    if (!um.ok() || (um->dev == m->dev && um->ino == m->ino)) return false;  // the root
    cur = std::move(up.value());
  }
  return false;
}

void Reader::ApplySourceVolume(const std::string& path, size_t idx) {
  platform::VolumeInfo vol{};
  auto v = engine_->env()->QueryVolume(path);
  if (v.ok()) {
    vol = v.value();
  } else {
    vol.sectorSize = 4096;
    vol.clusterSize = 4096;
    vol.fsFlags = platform::FS_OTHER;
  }
  srcRecs_[idx].dev = vol.dev;
  vol.fsFlags |= engine_->DriveAttrFlags(path);
  if (!havePrevSrc_ || vol.dev != prevSrcDev_) {
    srcPathForDisk_ = path;
    ComputeVolumeParams(vol, path);
    prevSrcDev_ = vol.dev;
    havePrevSrc_ = true;
  }
}

void Reader::ComputeVolumeParams(const platform::VolumeInfo& src, const std::string& srcPath) {
  const Info& info = engine_->info();
  const DstRoot& dst = engine_->dst();
  srcVol_ = src;
  srcFsFlags_ = src.fsFlags;
  srcSectorSize_ = std::max<int64_t>(512, src.sectorSize);
  srcCluster_ = std::clamp<int64_t>(std::max<int64_t>(src.clusterSize, srcSectorSize_),
                                    info.minClusterSize, info.maxClusterSize);
  srcDirectIo_ = src.directIo;
  srcNbMinSize_ = NonBufferedMinSize(info, src.fsFlags);
  cloneVolumes_ = engine_->env()->MayCloneBetween(src, dst.vol);
  sectorSize_ = std::max(srcCluster_, dst.cluster);
  memAlign_ = std::max<int64_t>({srcSectorSize_, dst.sectorSize, 4096});
  bool same;
  if (info.flags & FIX_SAMEDISK)
    same = true;
  else if (info.flags & FIX_DIFFDISK)
    same = false;
  else
    same = engine_->IsSameDrive(srcPath);
  isSameDisk_ = same;
  // On one disk a single read may take the whole ring; on two, a quarter, so that reading
  // and writing overlap.
  int64_t limit = same ? info.bufSize : info.bufSize / 4;
  int64_t r = std::max<int64_t>(std::min<int64_t>(maxReadSize_, limit), 256 * kKiB);
  maxReadSize_ = RoundDown(r, 256 * kKiB);
  auto localNtfs = [](uint32_t f) {
    return (f & (platform::FS_NTFS | platform::FS_REFS)) && !(f & platform::FS_NET);
  };
  grace_ = info.timeDiffGrace;
  // Coarse time stamps (FAT, network volumes) need a tolerance of at least one millisecond.
  if (grace_ < 10000 && (!localNtfs(srcFsFlags_) || !localNtfs(dst.fsFlags))) grace_ = 10000;
  engine_->Trace("srcSector=%lld/%lld, dstSector=%lld/%lld memAlign=%lld, wtrunc=%d\n",
                 static_cast<long long>(srcCluster_), static_cast<long long>(srcSectorSize_),
                 static_cast<long long>(dst.cluster), static_cast<long long>(dst.sectorSize),
                 static_cast<long long>(memAlign_), (info.flags & WRITE_TRUNCATE) ? 1 : 0);
}

}  // namespace tvc
