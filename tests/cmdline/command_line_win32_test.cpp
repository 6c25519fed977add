// The option parser with the Windows forms: "/name" options, drive and network paths, a
// trailing backslash that asks for the source directory itself.
#include <gtest/gtest.h>

#include "cmdline/command_line.h"
#include "tests/cmdline/parse_fixture.h"

namespace tvc::cmdline {
namespace {

// A complete job with "/" options; sources and destination keep their Windows form, a
// trailing backslash of the destination included.
TEST(ParseCommandLineWindows, CompleteJob) {
  auto p = Parse({"/cmd=sync", "/acl", "/stream=0", "C:\\s1", "C:\\s2\\", "/to=D:\\d\\"});
  EXPECT_EQ(p->result.outcome, ParseOutcome::kStartJob);
  EXPECT_EQ(p->form.sourceText, "C:\\s1\r\nC:\\s2\\");
  EXPECT_EQ(p->form.destText, "D:\\d\\");
  EXPECT_TRUE(p->form.acl);
  EXPECT_FALSE(p->form.stream);
  EXPECT_TRUE(p->host.messages.empty());
}

// "--" options work on Windows too; a destination given with "/" keeps its trailing
// separator as a backslash.
TEST(ParseCommandLineWindows, DoubleDashAndSlashDestination) {
  auto p = Parse({"--cmd=diff", "C:\\src", "--to=D:/dst/"});
  EXPECT_EQ(p->result.outcome, ParseOutcome::kStartJob);
  EXPECT_EQ(p->form.destText, "D:\\dst\\");
}

// Sources differing only in letter case are one source on Windows (the later spelling
// replaces the earlier one, as path lists do).
TEST(ParseCommandLineWindows, CaseInsensitiveDuplicates) {
  auto p = Parse({"C:\\Data", "c:\\data", "/to=D:\\d"});
  EXPECT_EQ(p->form.sourceText, "c:\\data");
}

// An unknown "/" option is refused by its name, and parsing stops there.
TEST(ParseCommandLineWindows, RefusedSlashOption) {
  auto p = Parse({"/acl", "/bogus", "/stream", "C:\\s", "/to=D:\\d"});
  EXPECT_EQ(p->result.outcome, ParseOutcome::kFailed);
  EXPECT_TRUE(p->form.acl);
  EXPECT_FALSE(p->form.stream);
  ASSERT_EQ(p->host.messages.size(), 1u);
  EXPECT_EQ(p->host.messages[0], "Illegal Command|/bogus is not recognized.\r\n");
}

// After a lone "--" even an argument starting with "/" is a path.
TEST(ParseCommandLineWindows, EndOfOptions) {
  auto p = Parse({"/to=D:\\d", "--", "/odd"});
  EXPECT_EQ(p->result.outcome, ParseOutcome::kStartJob);
  EXPECT_NE(p->form.sourceText.find("odd"), std::string::npos);
}

}  // namespace
}  // namespace tvc::cmdline
