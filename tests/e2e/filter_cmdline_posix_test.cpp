// The filter options end to end: malformed values and patterns are refused with their own
// message and status 255 before anything is touched, and the composed job shows the limits
// and the kinds of filters in effect.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/e2e/tvc_home.h"

namespace tvc::testing {
namespace {

const char kDateError[] =
    "tvc: Illegal date format.\nYYYYMMDD [HHMMSS] ex) 20090101\n-numberW|D|h|m|s     ex) -52W, "
    "-1D\n";
const char kSizeError[] = "tvc: Illegal size format.\n number[K|M|G|T]  ex) 100, 1K, 100M\n";

// Each malformed filter value stops the job with its message; the destination is not made.
TEST(FilterCmdlineE2E, MalformedValuesRefused) {
  struct Case {
    const char* arg;
    std::string err;
  };
  const Case cases[] = {
      // a digit run of odd length before a separator
      {"--from_date=2024-1-31", kDateError},
      // relative days need a capital D
      {"--to_date=-1d", kDateError},
      // no month 13
      {"--from_date=20241301", kDateError},
      // sizes take whole numbers
      {"--min_size=1.5M", kSizeError},
      {"--max_size=10KB", kSizeError},
      // an unbalanced bracket
      {"--include=*.txt;[abc", "tvc: Bad or Too long windcard string : [abc\n"},
      // a "-" right before "]"
      {"--exclude=x[a-]", "tvc: Bad or Too long windcard string : x[a-]\n"},
      // a path that climbs out of the source directory
      {"--exclude=/../etc/", "tvc: Bad or Too long windcard string : /../etc/\n"},
      // nothing left once the separators are taken off
      {"--include=/", "tvc: Bad or Too long windcard string : /\n"},
  };
  TvcHome home;
  ASSERT_EQ(mkdir((home.path() + "/src").c_str(), 0755), 0);
  for (const Case& c : cases) {
    RunResult r = home.Run({c.arg, "src", "--to=dst"});
    EXPECT_EQ(r.status, 255) << c.arg;
    EXPECT_EQ(r.err, c.err) << c.arg;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/dst")) << c.arg;
  }
}

// An empty filter value asks for nothing: the job runs unfiltered, and its empty directories
// are created even though skipping them is the default for filtered jobs.
TEST(FilterCmdlineE2E, EmptyFilterValuesSelectEverything) {
  TvcHome home;
  WriteFile(home.path() + "/src/a.txt", "a");
  std::filesystem::create_directories(home.path() + "/src/empty");
  RunResult r = home.Run({"--include=", "--max_size=", "src", "--to=dst"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(home.path() + "/dst/a.txt"), "a");
  EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/dst/empty"));
}

bool Has(const RunResult& r, const std::string& line) {
  return r.out.find("\n" + line + "\n") != std::string::npos;
}

// The composed job: the four limits in the record, skip_empty_dir only with filters, and the
// kinds of filters in effect.
TEST(FilterCmdlineE2E, ComposedJobShowsFilters) {
  TvcHome home;
  RunResult r =
      home.Run({"--include=*.txt;docs/", "--exclude=/tmp/", "--from_date=20240131",
                "--to_date=20240131", "--min_size=0x10", "--max_size=2K", "src", "--to=dst"},
               {.env = {"TVC_DUMP_JOB=1", "TZ=UTC"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r, "fromDateFilter=133511328000000000")) << r.out;  // 2024-01-31 00:00 UTC
  EXPECT_TRUE(Has(r, "toDateFilter=133512191999990000")) << r.out;    // its 23:59:59.999
  EXPECT_TRUE(Has(r, "minSizeFilter=16")) << r.out;
  EXPECT_TRUE(Has(r, "maxSizeFilter=2048")) << r.out;
  EXPECT_TRUE(Has(r, "filterMode=0x3d")) << r.out;  // file and dir include, dir exclude, date, size
  EXPECT_TRUE(Has(r, "caseSensitive=1")) << r.out;
  EXPECT_NE(r.out.find("\nflags=0x"), std::string::npos);
  // SKIP_EMPTYDIR (0x20) is set from the setting's default because filters are given
  size_t at = r.out.find("\nflags=0x") + 9;
  uint64_t flags = std::stoull(r.out.substr(at, r.out.find('\n', at) - at), nullptr, 16);
  EXPECT_TRUE(flags & 0x20);

  RunResult plain = home.Run({"src", "--to=dst"}, {.env = {"TVC_DUMP_JOB=1"}});
  EXPECT_TRUE(Has(plain, "filterMode=0x0")) << plain.out;
  EXPECT_TRUE(Has(plain, "minSizeFilter=-1")) << plain.out;
}

}  // namespace
}  // namespace tvc::testing
