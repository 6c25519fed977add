/*
 * Builds a text dump of a composed job. DumpJob writes three sections in a fixed order: "[job]"
 * from the form and run options, "[info]" from the engine record, and "[filter]" from the compiled
 * filter. Each field becomes one key=value line ending in CR LF, written through Line. Multi-line
 * form text such as the sources goes through Lines, which gives each non-blank line its own key
 * line. DumpJobRequested only reads the environment and does not depend on the dump.
 */
#include "app/job_dump.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "support/format.h"

namespace tvc {

namespace {

// The value is appended as it is, with no escaping, so a value that holds a line break spans more
// than one line of the dump.
void Line(std::string* out, const char* key, const std::string& value) {
  *out += key;
  *out += '=';
  *out += value;
  *out += "\r\n";
}

// One "key=" line per line of a multi-line text (sources are one path per line).
void Lines(std::string* out, const char* key, const std::string& text) {
  // Example: "a\r\nb" gives "a" (end 1), then an empty piece between CR and LF that is skipped,
  // then "b" (end is npos, taken as the size). CR LF pairs, bare LF and blank lines therefore
  // never give empty key lines, and empty text gives no line at all.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) Line(out, key, text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// Only the exact value "1" counts; "true", "yes", "01" or an empty value leave the dump off.
bool DumpJobRequested() {
  const char* v = std::getenv("TVC_DUMP_JOB");
  return v && std::strcmp(v, "1") == 0;
}

std::string DumpJob(const cmdline::JobForm& form, const cmdline::OptionFields& opts,
                    const cmdline::ModeRow& row, const Info& info, const PathArray& include,
                    const PathArray& exclude, const PathFilter& filter) {
  std::string s = "[job]\r\n";
  Line(&s, "cmd", std::string(row.cmd));
  Lines(&s, "source", form.sourceText);
  Line(&s, "dest", form.destText);
  Line(&s, "bufSizeText", form.bufSizeText);
  Line(&s, "filterEnabled", Fmt("%d", form.filterEnabled));
  Line(&s, "extendedFilter", Fmt("%d", form.extendedFilter));
  Line(&s, "include", form.includeText);
  Line(&s, "exclude", form.excludeText);
  // The compiled entries follow the raw text, one line per path; an empty list writes no
  // includeEntry or excludeEntry line.
  for (int i = 0; i < include.Num(); ++i)
    Line(&s, "includeEntry", std::string(include.PathView(i)));
  for (int i = 0; i < exclude.Num(); ++i)
    Line(&s, "excludeEntry", std::string(exclude.PathView(i)));
  Line(&s, "fromDate", form.fromDateText);
  Line(&s, "toDate", form.toDateText);
  Line(&s, "minSize", form.minSizeText);
  Line(&s, "maxSize", form.maxSizeText);
  Line(&s, "runMode", Fmt("%d", opts.runMode));
  Line(&s, "autoClose", Fmt("%d", opts.autoClose));
  Line(&s, "logEnabled", Fmt("%d", opts.logEnabled));
  Line(&s, "fileLogMode", Fmt("%d", opts.fileLogMode));
  Line(&s, "fileLogName", opts.fileLogName);
  Line(&s, "logFileName", opts.logFileName);
  Line(&s, "forceStart", Fmt("%d", opts.forceStart));
  Line(&s, "forceStartLimit", Fmt("%d", opts.forceStartLimit));
  Line(&s, "speedLevel", Fmt("%d", opts.speedLevel));
  Line(&s, "lowIo", Fmt("%d", opts.lowIo));
  Line(&s, "linkDest", Fmt("%d", opts.linkDest));
  Line(&s, "diskMode", Fmt("%d", opts.diskMode));
  Line(&s, "finActIndex", Fmt("%d", opts.finActIndex));
  s += "[info]\r\n";
  Line(&s, "ignoreErr", Fmt("%u", info.ignoreErr));
  Line(&s, "mode", Fmt("%d", info.mode));
  Line(&s, "overWrite", Fmt("%d", info.overWrite));
  // Bit fields are written in hexadecimal and counts in decimal, so that flag values can be read
  // bit by bit.
  Line(&s, "flags", Fmt("0x%" PRIx64, info.flags));
  Line(&s, "verifyFlags", Fmt("0x%x", info.verifyFlags));
  Line(&s, "dlsvt", Fmt("%d", info.dlsvt));
  Line(&s, "timeDiffGrace", Fmt("%" PRId64, info.timeDiffGrace));
  Line(&s, "fileLogFlags", Fmt("%u", info.fileLogFlags));
  Line(&s, "debugFlags", Fmt("%u", info.debugFlags));
  Line(&s, "bufSize", Fmt("%u", info.bufSize));
  Line(&s, "maxOpenFiles", Fmt("%d", info.maxOpenFiles));
  Line(&s, "maxOvlSize", Fmt("%u", info.maxOvlSize));
  Line(&s, "maxOvlNum", Fmt("%d", info.maxOvlNum));
  Line(&s, "maxAttrSize", Fmt("%u", info.maxAttrSize));
  Line(&s, "maxDirSize", Fmt("%u", info.maxDirSize));
  Line(&s, "maxMoveSize", Fmt("%u", info.maxMoveSize));
  Line(&s, "maxDigestSize", Fmt("%u", info.maxDigestSize));
  Line(&s, "maxClusterSize", Fmt("%d", info.maxClusterSize));
  Line(&s, "minClusterSize", Fmt("%d", info.minClusterSize));
  Line(&s, "nbMinSizeNtfs", Fmt("%" PRId64, info.nbMinSizeNtfs));
  Line(&s, "nbMinSizeFat", Fmt("%" PRId64, info.nbMinSizeFat));
  Line(&s, "maxLinkHash", Fmt("%d", info.maxLinkHash));
  Line(&s, "allowContFsize", Fmt("%" PRId64, info.allowContFsize));
  Line(&s, "lcid", Fmt("%u", info.lcid));
  Line(&s, "fromDateFilter", Fmt("%" PRId64, info.fromDateFilter));
  Line(&s, "toDateFilter", Fmt("%" PRId64, info.toDateFilter));
  Line(&s, "minSizeFilter", Fmt("%" PRId64, info.minSizeFilter));
  Line(&s, "maxSizeFilter", Fmt("%" PRId64, info.maxSizeFilter));
  Line(&s, "driveMap", info.driveMap);
  Line(&s, "raidMap", info.raidMap);
  Line(&s, "maxRunNum", Fmt("%d", info.maxRunNum));
  Line(&s, "netDrvMode", Fmt("%d", info.netDrvMode));
  Line(&s, "aclReset", Fmt("%d", info.aclReset));
  Line(&s, "cpuAffinity", Fmt("%d", info.cpuAffinity));
  // The compiled filter: which kinds of filters are in effect and how letters compare.
  s += "[filter]\r\n";
  Line(&s, "filterMode", Fmt("0x%x", filter.mode()));
  Line(&s, "caseSensitive", Fmt("%d", filter.options().caseSensitive));
  return s;
}

}  // namespace tvc
