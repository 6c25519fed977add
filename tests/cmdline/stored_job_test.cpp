#include "cmdline/stored_job.h"

#include <gtest/gtest.h>

namespace tvc::cmdline {
namespace {

JobRecord Sample() {
  JobRecord j;
  j.title = "Backup";
  j.src = "/a; \"/b c\";/d;x";
  j.dst = "/to/";
  j.cmd = "SYNC";
  j.estimateMode = 1;
  j.diskMode = 2;
  j.ignoreErr = 0;
  j.overwriteDel = 1;
  j.acl = 1;
  j.stream = 1;
  j.verify = 1;
  j.filter = 1;
  j.include = "*.txt";
  j.exclude = "tmp";
  j.minSize = "1K";
  return j;
}

// Every field of the job reaches the form; sources become one path per line.
TEST(StoredJob, LoadsEveryField) {
  auto modes = BuildModeTable(0, 0);
  JobForm form;
  OptionFields opts;
  ASSERT_EQ(LoadStoredJob(Sample(), modes, false, &form, &opts), JobLoad::kLoaded);
  EXPECT_EQ(form.jobTitle, "Backup");
  EXPECT_EQ(modes[form.modeIndex].cmd, "sync");
  EXPECT_EQ(form.sourceText, "/a\r\n/b c\r\n/d\r\nx\r\n");
  EXPECT_EQ(form.destText, "/to/");
  EXPECT_TRUE(form.estimate);
  EXPECT_FALSE(form.nonstop);
  EXPECT_TRUE(form.wipeDelete && form.acl && form.stream && form.verify && form.filterEnabled);
  EXPECT_EQ(form.includeText, "*.txt");
  EXPECT_EQ(form.excludeText, "tmp");
  EXPECT_EQ(form.minSizeText, "1K");
  EXPECT_EQ(opts.diskMode, 2);
  EXPECT_TRUE(form.extendedFilter);  // filters on and a size text
}

// The extended filter: on with the job's filters and a date or size text, else the setting.
TEST(StoredJob, ExtendedFilter) {
  auto modes = BuildModeTable(0, 0);
  struct Case {
    const char* what;
    int filter;
    const char* date;
    bool setting, want;
  } cases[] = {
      {"filters and a date", 1, "20200101", false, true},
      {"filters, no date or size: the setting", 1, "", false, false},
      {"filters, no date or size, setting on", 1, "", true, true},
      {"a date but filters off: the setting", 0, "20200101", false, false},
  };
  for (const Case& c : cases) {
    JobRecord j = Sample();
    j.filter = c.filter;
    j.minSize.clear();
    j.fromDate = c.date;
    JobForm form;
    OptionFields opts;
    LoadStoredJob(j, modes, c.setting, &form, &opts);
    EXPECT_EQ(form.extendedFilter, c.want) << c.what;
  }
}

// A job whose command is not in the mode table changes nothing; loading the job already in
// the form only clears its title.
TEST(StoredJob, NoModeAndSecondLoad) {
  auto modes = BuildModeTable(0, 0);  // no "test" row without test_mode
  JobRecord j = Sample();
  j.cmd = "test";
  JobForm form;
  form.destText = "/kept";
  OptionFields opts;
  EXPECT_EQ(LoadStoredJob(j, modes, false, &form, &opts), JobLoad::kNoMode);
  EXPECT_EQ(form.destText, "/kept");
  EXPECT_EQ(form.jobTitle, "");

  ASSERT_EQ(LoadStoredJob(Sample(), modes, false, &form, &opts), JobLoad::kLoaded);
  JobRecord again = Sample();
  again.title = "BACKUP";
  again.dst = "/other";
  EXPECT_EQ(LoadStoredJob(again, modes, false, &form, &opts), JobLoad::kUnselected);
  EXPECT_EQ(form.jobTitle, "");
  EXPECT_EQ(form.destText, "/to/");
}

}  // namespace
}  // namespace tvc::cmdline
