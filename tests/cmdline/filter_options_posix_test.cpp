// Written with POSIX paths and POSIX error texts.
// The six filter options on the command line: the fields they set, the switches they turn on,
// and their place in the option order.
#include <gtest/gtest.h>

#include "cmdline/command_line.h"
#include "support/res_str.h"

namespace tvc::cmdline {
namespace {

class NoJobsHost : public CommandLineHost {
 public:
  void ReportMessage(std::string_view text, std::string_view) override { messages += text; }
  bool LoadJob(std::string_view, JobForm*, OptionFields*) override { return false; }
  int FindFinAct(std::string_view) override { return -1; }
  std::string FinActTitles() override { return ""; }
  std::string messages;
};

JobForm ParseForm(std::vector<std::string> args) {
  TSetDefaultLCID(LCID_ENGLISH);
  auto modes = BuildModeTable(0, 0);
  JobForm form;
  form.modeIndex = FindMode(modes, "diff");
  OptionFields opts;
  NoJobsHost host;
  args.push_back("/src");
  args.push_back("--to=/dst");
  ParseResult r = ParseCommandLine(args, modes, &form, &opts, &host);
  EXPECT_EQ(r.outcome, ParseOutcome::kStartJob) << host.messages;
  return form;
}

TEST(FilterOptions, FieldsAndSwitches) {
  // each option writes its text unchanged; pattern options turn filters on, date and size
  // options the extended filter as well
  JobForm f = ParseForm({"--include=my file*.txt;b", "--exclude=tmp/"});
  EXPECT_EQ(f.includeText, "my file*.txt;b");
  EXPECT_EQ(f.excludeText, "tmp/");
  EXPECT_TRUE(f.filterEnabled);
  EXPECT_FALSE(f.extendedFilter);

  JobForm d =
      ParseForm({"--from_date=-1D", "--to_date=20240131", "--min_size=1K", "--max_size=2M"});
  EXPECT_EQ(d.fromDateText, "-1D");
  EXPECT_EQ(d.toDateText, "20240131");
  EXPECT_EQ(d.minSizeText, "1K");
  EXPECT_EQ(d.maxSizeText, "2M");
  EXPECT_TRUE(d.filterEnabled);
  EXPECT_TRUE(d.extendedFilter);

  // no filter option: filters stay off
  JobForm none = ParseForm({"--acl"});
  EXPECT_FALSE(none.filterEnabled);
  EXPECT_FALSE(none.extendedFilter);
}

// "--to_date=" is its own option, not a destination; a later option replaces an earlier one;
// option names compare without regard to case.
TEST(FilterOptions, OrderAndNames) {
  JobForm f = ParseForm({"--to_date=20240101", "--INCLUDE=a", "--include=b"});
  EXPECT_EQ(f.toDateText, "20240101");
  EXPECT_EQ(f.destText, "/dst");
  EXPECT_EQ(f.includeText, "b");
}

}  // namespace
}  // namespace tvc::cmdline
