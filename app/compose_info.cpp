/*
 * Builds the engine's job record and the job's filter from the job form, the run options and the
 * settings, and lists the texts the job adds to history. ComposeInfo turns each choice into a flag
 * bit or a size field and leaves the four filter limits at "no limit". ComposeFilters must run
 * after it on the same record: it reads the CASE_SENSITIVE flag ComposeInfo set, overwrites those
 * limits with the parsed ones and may clear SKIP_EMPTYDIR. Every MiB size goes through
 * MiBToBytes32, which clamps instead of wrapping.
 */
#include "app/compose_info.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "filter/date_size_filter.h"
#include "support/res_str.h"

namespace tvc {

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kMaxMiB32 = (int64_t{1} << 32) / kMiB - 1;  // 4095

// Zero or negative gives 0; above 4095 the count is held at 4095, so 5000 MiB gives 4095 × 2^20 =
// 4,293,918,720 bytes, still below 2^32.
uint32_t MiBToBytes32(int64_t mib) {
  if (mib <= 0) return 0;
  if (mib > kMaxMiB32) mib = kMaxMiB32;
  return static_cast<uint32_t>(mib * kMiB);
}

// Copies at most cap - 1 bytes and always writes the terminator, cutting longer sources short; cap
// must be at least 1.
void CopyTerminated(char* dst, size_t cap, const std::string& src) {
  size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// Setting 0 gives both PREALLOC_NOLOCAL and PREALLOC_NONET, 1 only PREALLOC_NONET, 2 only
// PREALLOC_NOLOCAL; any other value gives neither bit.
uint64_t PreAllocBits(int preAlloc) {
  switch (preAlloc) {
    case 0:
      return PREALLOC_NOLOCAL | PREALLOC_NONET;
    case 1:
      return PREALLOC_NONET;
    case 2:
      return PREALLOC_NOLOCAL;
    default:
      return 0;
  }
}

// Parses the date and size texts into the limits; false with the message's string id.
bool ParseLimits(const cmdline::JobForm& form, DateSizeLimits* limits, uint16_t* errorId) {
  // Index 1 of each pair is the upper limit, so ParseDateTime gets true only for the to-date; an
  // empty text leaves its field at the DateSizeLimits default.
  const std::string* dates[] = {&form.fromDateText, &form.toDateText};
  int64_t* dateFields[] = {&limits->fromDate, &limits->toDate};
  for (int i = 0; i < 2; ++i) {
    if (dates[i]->empty()) continue;
    int64_t v = ParseDateTime(*dates[i], i == 1);
    if (v == -1) {
      *errorId = IDS_ILLEGAL_DATE;
      return false;
    }
    *dateFields[i] = v;
  }
  const std::string* sizes[] = {&form.minSizeText, &form.maxSizeText};
  int64_t* sizeFields[] = {&limits->minSize, &limits->maxSize};
  for (int i = 0; i < 2; ++i) {
    if (sizes[i]->empty()) continue;
    int64_t v = ParseSize(*sizes[i]);
    // The size parser marks a malformed text with -2, so every other result, negative ones
    // included, is stored as it comes.
    if (v == -2) {
      *errorId = IDS_ILLEGAL_SIZE;
      return false;
    }
    *sizeFields[i] = v;
  }
  return true;
}

}  // namespace

bool ComposeFilters(const cmdline::JobForm& form, int runMode, Info* info, PathArray* include,
                    PathArray* exclude, PathFilter* filter, std::string* message,
                    std::string* title) {
  // The pattern options depend on info->flags, which is why ComposeInfo has to fill the record
  // first.
  const PatternOptions options = JobPatternOptions((info->flags & CASE_SENSITIVE) != 0);
  std::string bad;
  // Even without filters the filter is initialized, from empty lists and default limits, so it is
  // never left unset; the record keeps ComposeInfo's limits.
  if (!form.filterEnabled) return filter->Init(PathArray(), PathArray(), {}, options, &bad);
  include->RegisterMultiPath(form.includeText, ";");
  exclude->RegisterMultiPath(form.excludeText, ";");
  DateSizeLimits limits;
  uint16_t errorId = 0;
  // Date and size texts are read only with the extended filter; without it the default limits
  // below are still copied into the record.
  if (form.extendedFilter && !ParseLimits(form, &limits, &errorId)) {
    *message = LoadStr(errorId);
    *title = runMode == 0 ? std::string(LoadStr(IDS_ERROR_TITLE)) : std::string();
    return false;
  }
  // These replace the "no limit" values ComposeInfo wrote, so the record and the compiled filter
  // use the same limits.
  info->fromDateFilter = limits.fromDate;
  info->toDateFilter = limits.toDate;
  info->minSizeFilter = limits.minSize;
  info->maxSizeFilter = limits.maxSize;
  if (!filter->Init(*include, *exclude, limits, options, &bad)) {
    *message = std::string(LoadStr(IDS_BAD_WILDCARD)) + " : " + bad;
    title->clear();
    return false;
  }
  // Empty filter texts select everything: the job is unfiltered, and its empty directories are
  // copied like any other job's.
  if (filter->mode() == 0) info->flags &= ~SKIP_EMPTYDIR;
  return true;
}

std::vector<HistoryAdd> FilterHistory(const cmdline::JobForm& form) {
  const std::pair<const std::string*, HistoryKind> texts[] = {
      {&form.includeText, HIST_INCLUDE},   {&form.excludeText, HIST_EXCLUDE},
      {&form.fromDateText, HIST_FROMDATE}, {&form.toDateText, HIST_TODATE},
      {&form.minSizeText, HIST_MINSIZE},   {&form.maxSizeText, HIST_MAXSIZE},
  };
  std::vector<HistoryAdd> items;
  for (const auto& [text, kind] : texts)
    if (!text->empty()) items.push_back({*text, kind});
  return items;
}

std::vector<HistoryAdd> JobHistory(const cmdline::JobForm& form, bool deleteJob,
                                   const std::vector<std::string>& sources,
                                   const std::string& dest) {
  std::vector<HistoryAdd> items;
  std::string joined;
  // Sources join as "a; b"; with no sources, or only empty ones, no source entry is added.
  for (const std::string& s : sources) {
    if (!joined.empty()) joined += "; ";
    joined += s;
  }
  if (!joined.empty()) items.push_back({joined, deleteJob ? HIST_DEL : HIST_SRC});
  // A delete job never gets a destination entry, even when dest is given.
  if (!deleteJob && !dest.empty()) items.push_back({dest, HIST_DST});
  if (form.filterEnabled) {
    std::vector<HistoryAdd> filters = FilterHistory(form);
    items.insert(items.end(), filters.begin(), filters.end());
  }
  return items;
}

uint32_t BufSizeBytes(std::string_view text) {
  int64_t mib = 0;
  // Only leading digits count: "64MB" gives 64 MiB = 67,108,864 bytes, and a text that starts with
  // a non-digit gives 0.
  for (char c : text) {
    if (c < '0' || c > '9') break;
    mib = mib * 10 + (c - '0');
    // Holding the value at 4096 keeps the multiplication from overflowing on long digit strings.
    if (mib > kMaxMiB32) mib = kMaxMiB32 + 1;  // held, then clamped below
  }
  return MiBToBytes32(mib);
}

Info ComposeInfo(const cmdline::JobForm& form, const cmdline::OptionFields& opts,
                 const cmdline::ModeRow& row, const ConfigSettings& cfg, int startFlags,
                 NotifyTarget* notify) {
  Info info;
  const int32_t mode = row.mode;
  info.mode = mode;
  info.overWrite = row.overWrite;
  // Two-bit mask: 1 for nonstop, 2 for noConfirmStop.
  info.ignoreErr = (form.nonstop ? 1u : 0u) | (opts.noConfirmStop ? 2u : 0u);

  // The three verify modes count as listing runs, which keeps estimation and the file log off for
  // them.
  const bool listing = (startFlags & START_LISTING) != 0 || mode == MODE_VERIFY ||
                       mode == MODE_VERIFY_READ || mode == MODE_VERIFY_CHECK;
  const bool isDelete = mode == MODE_DELETE, isTest = mode == MODE_TEST;

  uint64_t f = 0;
  if (cfg.isReadOsBuf) f |= USE_OS_READ_CACHE;
  if (form.estimate && !isDelete && !isTest && !listing) f |= PRE_ESTIMATE;
  if (cfg.isSameDirRename) f |= SAMEDIR_RENAME;
  if (opts.skipEmptyDir && form.filterEnabled) f |= SKIP_EMPTYDIR;
  if (opts.diskMode == 1) f |= FIX_SAMEDISK;
  // A test job always gets FIX_DIFFDISK, whatever diskMode says.
  if (opts.diskMode == 2 || isTest) f |= FIX_DIFFDISK;
  if (cfg.isAutoSlowIo) f |= AUTOSLOW_IO;
  if (form.acl) f |= WITH_ACL;
  if (form.stream) f |= WITH_ALTSTREAM;
  if (form.wipeDelete && isDelete) f |= cfg.nsaDel ? WIPE_DELETE_NSA : WIPE_DELETE;
  // Reparse points are followed only when opts.reparse is 0 and the job neither moves nor deletes.
  if (opts.reparse == 0 && mode != MODE_MOVE && !isDelete) f |= FOLLOW_REPARSE;
  if (cfg.serialMove && mode == MODE_MOVE) f |= SERIAL_MOVE;
  if (cfg.serialVerifyMove && mode == MODE_MOVE) f |= SERIAL_VERIFY_MOVE;
  // TVC_MOVE=copy: copy and remove even where a rename could move the entry (as TVC_IO=sync
  // forces the other I/O back-end), to compare the two or to test the copy path.
  if (mode == MODE_MOVE) {
    const char* how = std::getenv("TVC_MOVE");
    // Only the exact value "copy" counts; any other value, or no variable, leaves MOVE_BY_COPY
    // off.
    if (how && std::string_view(how) == "copy") f |= MOVE_BY_COPY;
  }
  if (opts.linkDest) f |= RESTORE_HARDLINK;
  if (opts.recreate) f |= RECREATE;
  if (!opts.reflink) f |= NO_CLONE;
  if (cfg.delDirWithFilter && isDelete) f |= DELDIR_WITH_FILTER;
  if (cfg.largeFetch == 0) f |= NO_LARGE_FETCH;
  if (cfg.writeShareOpen) f |= WRITESHARE_OPEN;
  if (listing) f |= LISTING_ONLY;
  if (!listing && opts.fileLogMode != 0) f |= FILE_LOG;
  if (cfg.aclErrLog) f |= REPORT_ACL_ERROR;
  if (cfg.streamErrLog) f |= REPORT_STREAM_ERROR;
  if (cfg.noSacl) f |= NO_SACL;
  if (cfg.writeTruncate) f |= WRITE_TRUNCATE;
  if (cfg.delSync && mode == MODE_SYNC) f |= DEL_SYNC_FIRST;
  f |= PreAllocBits(cfg.preAlloc);
  if (cfg.sdcardOvl) f |= SDCARD_OVL;
  // The configured defaults are ORed in after every bit above, and the unflags are removed last,
  // so an unflag clears a bit whatever set it.
  f |= static_cast<uint64_t>(cfg.defaultCopyFlags);
  f &= ~static_cast<uint64_t>(cfg.defaultCopyUnflags);
  info.flags = f;

  uint32_t v = 0;
  // Delete and test jobs get no verify flags at all.
  if (!isDelete && !isTest) {
    // MODE_VERIFY verifies even as a listing; any other mode verifies only when the form asks and
    // the run is no listing.
    if (mode == MODE_VERIFY || (!listing && form.verify)) {
      v |= cfg.verifyMode == 1 ? VERIFY_FULL : VERIFY;
      if (cfg.verifyRemove == 1) v |= VERIFY_REMOVE_1;
      if (cfg.verifyRemove == 2) v |= VERIFY_REMOVE_2;
      if (cfg.verifyRemove == 3) v |= VERIFY_REMOVE_3;
      if (opts.verifyInfo) v |= VERIFY_INFO;
      if (cfg.verifyTimestamp) v |= VERIFY_TIMESTAMP;
      // Recopy-skip needs full verification and an overwrite rule of OW_DIFF or OW_NEWER.
      if ((v & VERIFY_FULL) && cfg.verifyRecopySkip &&
          (row.overWrite == OW_DIFF || row.overWrite == OW_NEWER)) {
        v |= VERIFY_RECOPY_SKIP;
      }
    }
    if (mode == MODE_VERIFY_READ) v |= VERIFY_READ_INFO;
    if (mode == MODE_VERIFY_CHECK) v |= VERIFY_CHECK_INFO;
    // DIGEST_ONLY is used only when no other verify bit was set; any nonzero result then also gets
    // the digest bit of hashMode.
    if (v == 0 && cfg.hashAdd) v |= DIGEST_ONLY;
    if (v != 0) v |= VerifyDigestBit(cfg.hashMode);
  }
  info.verifyFlags = v;

  info.dlsvt = opts.dlsvtMode;
  // Milliseconds × 10000: 2000 ms gives 20,000,000.
  info.timeDiffGrace = opts.timeAllowMs * 10000;
  info.partIndex = opts.partIndex;
  info.partCount = opts.partCount;
  // A test job adds bit 2 to the fixed file-log flags.
  info.fileLogFlags = ConfigSettings::kFileLogFlags | (isTest ? 2u : 0u);
  info.debugFlags = static_cast<uint32_t>(cfg.debugFlags);
  info.bufSize = BufSizeBytes(form.bufSizeText);
  info.maxOpenFiles = cfg.maxOpenFiles;
  info.maxOvlSize = MiBToBytes32(cfg.maxOvlSize);
  info.maxOvlNum = cfg.maxOvlNum;
  info.maxAttrSize = MiBToBytes32(cfg.maxAttrSize);
  info.maxDirSize = MiBToBytes32(cfg.maxDirSize);
  info.maxMoveSize = MiBToBytes32(cfg.maxMoveSize);
  info.maxDigestSize = MiBToBytes32(cfg.maxDigestSize);
  info.maxClusterSize = cfg.maxClusterSize;
  info.minClusterSize = cfg.minClusterSize;
  // KiB to bytes: 64 gives 65,536.
  info.nbMinSizeNtfs = cfg.nbMinSizeNtfs * 1024;
  info.nbMinSizeFat = cfg.nbMinSizeFat * 1024;
  info.maxLinkHash = opts.linkHashSize;
  info.allowContFsize = cfg.allowContFsize;
  info.notify = notify;
  // A zero or negative lcid becomes 0.
  info.lcid = cfg.lcid > 0 ? static_cast<uint32_t>(cfg.lcid) : 0;
  // "No limit": dates 0, sizes -1, until ComposeFilters replaces them.
  info.fromDateFilter = 0;
  info.toDateFilter = 0;
  info.minSizeFilter = -1;
  info.maxSizeFilter = -1;
  CopyTerminated(info.driveMap, sizeof info.driveMap, cfg.driveMap);
  CopyTerminated(info.raidMap, sizeof info.raidMap, cfg.raidMap);
  // A nonzero forceStartLimit takes the place of the configured maxRunNum.
  info.maxRunNum = opts.forceStartLimit != 0 ? opts.forceStartLimit : cfg.maxRunNum;
  info.netDrvMode = cfg.netDrvMode;
  info.aclReset = cfg.aclReset;
  // Setting 2 becomes 1 for delete and test jobs; every other value passes through.
  info.cpuAffinity = (cfg.cpuAffinity == 2 && (isDelete || isTest)) ? 1 : cfg.cpuAffinity;
  return info;
}

}  // namespace tvc
