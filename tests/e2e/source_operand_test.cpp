// How sources and the destination reach the job from the command line: every operand is one
// path whatever bytes it holds, an empty destination is refused, and a source the job refuses
// makes it fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

// A source operand is copied under exactly its own name: not split at a newline, not trimmed,
// not unquoted, not taken for an option after "--", not rejected for bytes that are not UTF-8.
TEST(SourceOperands, NamesReachTheJobUnchanged) {
  struct Case {
    const char* what;
    std::string name;
    bool afterDashDash;
  } cases[] = {
      {"newline", "new\nline", false},     {"leading space", " lead", false},
      {"trailing space", "trail ", false}, {"double quote", "quo\"te", false},
      {"leading dash", "-dash", true},     {"invalid UTF-8", "bad\xff\xfe", false},
  };
  TvcHome home;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = home / ("c" + std::to_string(n++));
    WriteFile(dir + "/" + c.name + "/f", c.what);
    // A neighbour whose name is the operand trimmed or cut: it must not be what is copied.
    std::string trimmed = c.name.substr(0, c.name.find_first_of(" \n\"\xff"));
    if (!trimmed.empty() && trimmed != c.name) WriteFile(dir + "/" + trimmed + "/f", "neighbour");
    std::vector<std::string> args = {"--cmd=diff"};
    if (c.afterDashDash) {
      args.insert(args.end(), {"--to=dst/", "--", c.name});
    } else {
      args.insert(args.end(), {c.name, "--to=dst/"});
    }
    RunResult r = home.Run(args, {.cwd = dir});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(dir + "/dst/" + c.name + "/f"), c.what);
    if (!trimmed.empty() && trimmed != c.name) {
      EXPECT_FALSE(fs::exists(dir + "/dst/" + trimmed)) << "the trimmed name was copied";
    }
  }
}

// "--to=" with an empty value (an unset variable in a script), before or after the sources, is
// refused with status 255 and nothing is copied into the working directory.
TEST(SourceOperands, EmptyDestinationIsRefused) {
  TvcHome home;
  WriteFile(home / "src/a.txt", "a");
  fs::create_directories(home / "cwd");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--cmd=diff", home / "src", "--to="}, {"--cmd=diff", "--to=", home / "src"}}) {
    RunResult r = home.Run(args, {.cwd = home / "cwd"});
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_NE(r.err.find("Illegal path \"\" (--to= is empty)"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(home / "cwd")) << "copied into the working directory";
  }
}

// A later source that the job refuses ("Source and DestDir are identical.": copied as itself it
// would land on itself) is reported and fails the job; the first source is copied.
TEST(SourceOperands, RefusedLaterSourceFailsTheJob) {
  TvcHome home;
  WriteFile(home.IniPath(), "[main]\r\nini_version=2\r\nis_samedir_rename=0\r\n");
  WriteFile(home / "src/a.txt", "a");
  WriteFile(home / "dst/sub/b.txt", "b");
  RunResult r = home.Run({"--cmd=diff", home / "src", home / "dst/sub", "--to=" + (home / "dst")});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_NE(r.err.find("Source and DestDir are identical."), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(home / "dst/src/a.txt"), "a");
  EXPECT_EQ(ReadFile(home / "dst/sub/b.txt"), "b");
}

}  // namespace
}  // namespace tvc::testing
