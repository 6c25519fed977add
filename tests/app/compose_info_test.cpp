#include "app/compose_info.h"

#include <gtest/gtest.h>

#include <functional>

#include "filter/date_size_filter.h"
#include "path/path_case.h"
#include "platform/fs.h"
#include "support/res_str.h"

namespace tvc {
namespace {

struct Fixture {
  cmdline::JobForm form;
  cmdline::OptionFields opts;
  ConfigSettings cfg;
  std::vector<cmdline::ModeRow> modes = cmdline::BuildModeTable(0, 0);
  Info Compose(const char* cmd, int startFlags = START_COMMAND_LINE) {
    return ComposeInfo(form, opts, modes[cmdline::FindMode(modes, cmd)], cfg, startFlags, nullptr);
  }
};

// ignoreErr: bit 0 from nonstop, bit 1 from noConfirmStop.
TEST(ComposeInfo, IgnoreErr) {
  const struct {
    bool nonstop, noConfirmStop;
    uint32_t want;
  } cases[] = {{true, true, 3}, {false, true, 2}, {true, false, 1}, {false, false, 0}};
  for (auto c : cases) {
    Fixture f;
    f.form.nonstop = c.nonstop;
    f.opts.noConfirmStop = c.noConfirmStop;
    EXPECT_EQ(f.Compose("diff").ignoreErr, c.want);
  }
}

// Verification flags by mode and settings.
TEST(ComposeInfo, VerifyFlags) {
  struct Case {
    const char* what;
    const char* cmd;
    bool verify;
    std::function<void(ConfigSettings&)> set;
    uint32_t want;
  };
  auto none = [](ConfigSettings&) {};
  const Case cases[] = {
      {"no verification, no digest", "diff", false, none, 0},
      {"verify: full by default, XXH3", "diff", true, none, VERIFY_FULL | VERIFY_XXH3},
      {"verifyMode 0: plain verify", "diff", true, [](ConfigSettings& c) { c.verifyMode = 0; },
       VERIFY | VERIFY_XXH3},
      {"digest follows hash_mode3", "diff", true, [](ConfigSettings& c) { c.hashMode = 2; },
       VERIFY_FULL | VERIFY_SHA256},
      {"remove and timestamp bits", "diff", true,
       [](ConfigSettings& c) {
         c.verifyRemove = 2;
         c.verifyTimestamp = 1;
       },
       VERIFY_FULL | VERIFY_REMOVE_2 | VERIFY_TIMESTAMP | VERIFY_XXH3},
      {"recopy skip with rule 2", "diff", true, [](ConfigSettings& c) { c.verifyRecopySkip = 1; },
       VERIFY_FULL | VERIFY_RECOPY_SKIP | VERIFY_XXH3},
      {"no recopy skip with rule 5", "force_copy", true,
       [](ConfigSettings& c) { c.verifyRecopySkip = 1; }, VERIFY_FULL | VERIFY_XXH3},
      {"verify mode always verifies", "verify", false, none, VERIFY_FULL | VERIFY_XXH3},
      {"verify_read", "verify_read", true, none, VERIFY_READ_INFO | VERIFY_XXH3},
      {"verify_check", "verify_check", false, none, VERIFY_CHECK_INFO | VERIFY_XXH3},
      {"hashAdd without verify: digest only", "diff", false,
       [](ConfigSettings& c) { c.hashAdd = 1; }, DIGEST_ONLY | VERIFY_XXH3},
      {"delete never verifies", "delete", true, [](ConfigSettings& c) { c.hashAdd = 1; }, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.form.verify = c.verify;
    c.set(f.cfg);
    EXPECT_EQ(f.Compose(c.cmd).verifyFlags, c.want) << c.what;
  }
}

// preAlloc2 selects the pre-allocation bits.
TEST(ComposeInfo, PreAllocBits) {
  const std::pair<int, uint64_t> cases[] = {
      {0, PREALLOC_NOLOCAL | PREALLOC_NONET}, {1, PREALLOC_NONET}, {2, PREALLOC_NOLOCAL}, {3, 0}};
  for (auto [v, bits] : cases) {
    Fixture f;
    f.cfg.preAlloc = v;
    EXPECT_EQ(f.Compose("diff").flags & (PREALLOC_NOLOCAL | PREALLOC_NONET), bits) << v;
  }
}

// cpuAffinity 2 becomes 1 in delete and test modes only.
TEST(ComposeInfo, CpuAffinity) {
  Fixture f;
  f.modes = cmdline::BuildModeTable(0, 1);
  EXPECT_EQ(f.Compose("diff").cpuAffinity, 2);
  EXPECT_EQ(f.Compose("delete").cpuAffinity, 1);
  EXPECT_EQ(f.Compose("test").cpuAffinity, 1);
  f.cfg.cpuAffinity = 0;
  EXPECT_EQ(f.Compose("delete").cpuAffinity, 0);
}

// bufSize: the leading decimal MiB, never wrapped past 32 bits.
TEST(ComposeInfo, BufSize) {
  const std::pair<const char*, uint32_t> cases[] = {{"128", 128u << 20},
                                                    {"64MB", 64u << 20},
                                                    {"", 0},
                                                    {"abc", 0},
                                                    {"-5", 0},
                                                    {"4095", 4095u << 20},
                                                    {"4096", 4095u << 20},
                                                    {"99999999999999999999", 4095u << 20}};
  for (auto [text, want] : cases) EXPECT_EQ(BufSizeBytes(text), want) << text;
}

// Flags from form, options and settings; defaults forced on and off last.
TEST(ComposeInfo, CopyFlags) {
  Fixture f;
  f.form.acl = f.form.stream = true;
  f.opts.reparse = 0;
  f.opts.linkDest = 1;
  Info i = f.Compose("diff");
  EXPECT_TRUE(i.flags & WITH_ACL);
  EXPECT_TRUE(i.flags & WITH_ALTSTREAM);
  EXPECT_TRUE(i.flags & FOLLOW_REPARSE);
  EXPECT_TRUE(i.flags & RESTORE_HARDLINK);
  EXPECT_TRUE(i.flags & FILE_LOG);
  EXPECT_FALSE(i.flags & LISTING_ONLY);
  EXPECT_FALSE(i.flags & SKIP_EMPTYDIR);  // only with filters
  // no FOLLOW_REPARSE in move mode; serial move bits there
  Info m = f.Compose("move");
  EXPECT_FALSE(m.flags & FOLLOW_REPARSE);
  EXPECT_TRUE(m.flags & SERIAL_MOVE);
  // listing modes: LISTING_ONLY, no FILE_LOG
  Info v = f.Compose("verify");
  EXPECT_TRUE(v.flags & LISTING_ONLY);
  EXPECT_FALSE(v.flags & FILE_LOG);
  // wipe only in delete mode, NSA variant by setting
  f.form.wipeDelete = true;
  EXPECT_FALSE(f.Compose("diff").flags & (WIPE_DELETE | WIPE_DELETE_NSA));
  EXPECT_TRUE(f.Compose("delete").flags & WIPE_DELETE);
  f.cfg.nsaDel = 1;
  EXPECT_EQ(f.Compose("delete").flags & (WIPE_DELETE | WIPE_DELETE_NSA), WIPE_DELETE_NSA);
  // default_copy_flags / unflags
  f.cfg.defaultCopyFlags = static_cast<int64_t>(CASE_SENSITIVE);
  f.cfg.defaultCopyUnflags = static_cast<int64_t>(WITH_ACL);
  Info d = f.Compose("diff");
  EXPECT_TRUE(d.flags & CASE_SENSITIVE);
  EXPECT_FALSE(d.flags & WITH_ACL);
}

// Sizes in MiB and KiB become bytes; limits and maps are copied.
TEST(ComposeInfo, SizesAndLimits) {
  Fixture f;
  f.cfg.driveMap = std::string(100, 'x');
  f.opts.forceStartLimit = 3;
  f.opts.timeAllowMs = 2000;
  Info i = f.Compose("diff");
  EXPECT_EQ(i.maxOvlSize, 1u << 20);
  EXPECT_EQ(i.maxAttrSize, 128u << 20);
  EXPECT_EQ(i.nbMinSizeNtfs, 64 * 1024);
  EXPECT_EQ(i.timeDiffGrace, 20000000);
  EXPECT_EQ(i.maxRunNum, 3);
  EXPECT_EQ(std::string(i.driveMap), std::string(63, 'x'));
  EXPECT_EQ(i.minSizeFilter, -1);
  EXPECT_EQ(i.fileLogFlags, 3u);
}

struct FilterRun {
  bool ok;
  Info info;
  PathArray include, exclude;
  PathFilter filter;
  std::string message, title;
};

// ComposeFilters on a form filled by `set`, in run mode `runMode`.
void RunComposeFilters(const std::function<void(cmdline::JobForm&)>& set, int runMode,
                       FilterRun* r) {
  Fixture f;
  f.form.filterEnabled = true;
  set(f.form);
  r->info = f.Compose("diff");
  r->ok = ComposeFilters(f.form, runMode, &r->info, &r->include, &r->exclude, &r->filter,
                         &r->message, &r->title);
}

// The filter texts of the form: lists split at ';', limits parsed into the record, the
// compiled filter's kinds.
TEST(ComposeFilters, FillsRecordAndLists) {
  FilterRun r;
  RunComposeFilters(
      [](cmdline::JobForm& form) {
        form.extendedFilter = true;
        form.includeText = "*.txt;docs/";
        form.excludeText = "/tmp/";
        form.fromDateText = "20240101";
        form.toDateText = "20240101";
        form.minSizeText = "1K";
        form.maxSizeText = "0x10M";
      },
      3, &r);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.include.Num(), 2);
  EXPECT_EQ(r.exclude.Num(), 1);
  EXPECT_EQ(r.info.fromDateFilter, ParseDateTime("20240101", false));
  // the to date is the end of that day
  EXPECT_EQ(r.info.toDateFilter, ParseDateTime("20240101", true));
  EXPECT_EQ(r.info.toDateFilter - r.info.fromDateFilter, 863999990000);
  EXPECT_EQ(r.info.minSizeFilter, 1024);
  EXPECT_EQ(r.info.maxSizeFilter, 16 << 20);
  EXPECT_EQ(r.filter.mode(), FILTER_FILE_INCLUDE | FILTER_DIR_INCLUDE | FILTER_DIR_EXCLUDE |
                                 FILTER_DATE | FILTER_SIZE);
}

// Patterns compare letters as paths do: the program switches path comparison to exact where
// names are case-sensitive (POSIX), and the filter follows.
TEST(ComposeFilters, LetterCaseFollowsPaths) {
  for (bool exact : {true, false}) {
    SetPathCaseSensitive(exact);
    FilterRun r;
    RunComposeFilters([](cmdline::JobForm& form) { form.includeText = "*.txt"; }, 3, &r);
    EXPECT_EQ(r.filter.options().caseSensitive, exact);
  }
  SetPathCaseSensitive(platform::FileNamesCaseSensitive());
  FilterRun native;
  RunComposeFilters([](cmdline::JobForm& form) { form.includeText = "*.txt"; }, 3, &native);
  // as names compare on this system: exactly on POSIX, without regard to case on Windows
  EXPECT_EQ(native.filter.options().caseSensitive, platform::FileNamesCaseSensitive());
  SetPathCaseSensitive(false);
}

// Without the extended filter the date and size texts are not used; without filterEnabled
// nothing is.
TEST(ComposeFilters, DisabledParts) {
  FilterRun r;
  RunComposeFilters(
      [](cmdline::JobForm& form) {
        form.includeText = "*.txt";
        form.fromDateText = "not a date";
      },
      3, &r);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.info.fromDateFilter, 0);
  EXPECT_EQ(r.filter.mode(), FILTER_FILE_INCLUDE);

  FilterRun off;
  RunComposeFilters(
      [](cmdline::JobForm& form) {
        form.filterEnabled = false;
        form.extendedFilter = true;
        form.includeText = "[bad";
        form.maxSizeText = "5";
      },
      3, &off);
  ASSERT_TRUE(off.ok) << off.message;
  EXPECT_EQ(off.include.Num(), 0);
  EXPECT_EQ(off.info.maxSizeFilter, -1);
  EXPECT_EQ(off.filter.mode(), 0u);
}

// Malformed texts are refused with their own message; the title only in run mode 0.
TEST(ComposeFilters, Refusals) {
  const std::string dateText(LoadStr(IDS_ILLEGAL_DATE)), sizeText(LoadStr(IDS_ILLEGAL_SIZE));
  struct Case {
    const char* what;
    std::function<void(cmdline::JobForm&)> set;
    std::string message;
  } cases[] = {
      {"from date", [](cmdline::JobForm& f) { f.fromDateText = "2024-1-31"; }, dateText},
      {"to date", [](cmdline::JobForm& f) { f.toDateText = "-1d"; }, dateText},
      {"minimum size", [](cmdline::JobForm& f) { f.minSizeText = "1.5M"; }, sizeText},
      {"maximum size", [](cmdline::JobForm& f) { f.maxSizeText = "lots"; }, sizeText},
      {"include pattern", [](cmdline::JobForm& f) { f.includeText = "*.txt;[abc"; },
       "Bad or Too long windcard string : [abc"},
      {"exclude pattern", [](cmdline::JobForm& f) { f.excludeText = "/../x/"; },
       "Bad or Too long windcard string : /../x/"},
  };
  for (const Case& c : cases) {
    for (int runMode : {0, 3}) {
      FilterRun r;
      RunComposeFilters(
          [&](cmdline::JobForm& form) {
            form.extendedFilter = true;
            c.set(form);
          },
          runMode, &r);
      EXPECT_FALSE(r.ok) << c.what;
      EXPECT_EQ(r.message, c.message) << c.what;
      bool titled = runMode == 0 && c.message != "" && c.message[0] == 'I';
      EXPECT_EQ(r.title, titled ? std::string(LoadStr(IDS_ERROR_TITLE)) : "") << c.what;
    }
  }
}

// A started job's filter texts go to their six history lists; empty ones are left out.
TEST(ComposeFilters, History) {
  cmdline::JobForm form;
  form.includeText = "*.txt";
  form.toDateText = "20240101";
  form.maxSizeText = "1M";
  std::vector<HistoryAdd> h = FilterHistory(form);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].text, "*.txt");
  EXPECT_EQ(h[0].list, HIST_INCLUDE);
  EXPECT_EQ(h[1].list, HIST_TODATE);
  EXPECT_EQ(h[2].text, "1M");
  EXPECT_EQ(h[2].list, HIST_MAXSIZE);
}

// The whole history of a started job: sources joined by "; " to src_history, or to
// del_history for a delete job (which has no destination), then the destination, then the
// filter texts only while the form's filters are on.
TEST(ComposeFilters, JobHistory) {
  cmdline::JobForm form;
  form.includeText = "*.txt";
  struct Case {
    const char* what;
    bool deleteJob, filterEnabled;
    std::vector<std::string> sources;
    std::string dest;
    std::vector<std::pair<std::string, HistoryKind>> want;
  };
  const Case cases[] = {
      {"copy", false, false, {"/a", "/b c"}, "/d/", {{"/a; /b c", HIST_SRC}, {"/d/", HIST_DST}}},
      {"copy with filters",
       false,
       true,
       {"/a"},
       "/d",
       {{"/a", HIST_SRC}, {"/d", HIST_DST}, {"*.txt", HIST_INCLUDE}}},
      {"delete", true, false, {"/x", "/y"}, "", {{"/x; /y", HIST_DEL}}},
  };
  for (const Case& c : cases) {
    form.filterEnabled = c.filterEnabled;
    std::vector<HistoryAdd> h = JobHistory(form, c.deleteJob, c.sources, c.dest);
    ASSERT_EQ(h.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < h.size(); ++i) {
      EXPECT_EQ(h[i].text, c.want[i].first) << c.what << " " << i;
      EXPECT_EQ(h[i].list, c.want[i].second) << c.what << " " << i;
    }
  }
}

}  // namespace
}  // namespace tvc
