// The test write mode run by the real tvc binary: a write test and then a read test in a
// temporary directory, the tree they make and read, the rates in the result block and in the
// JSON result, the refusals of malformed plans, and a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

// The rate lines of the result block, with a number in each.
const std::regex kRates(R"(TransRate  = [0-9.,]+ MB/s\nFileRate   = [0-9.,]+ files/s)");

class TestMode : public ::testing::TestWithParam<const char*> {
 protected:
  // The "test" command is offered only with the setting test_mode.
  void SetUp() override {
    WriteFile(home_.IniPath(), "[main]\r\nini_version=2\r\ntest_mode=1\r\n");
  }
  RunResult Tvc(const std::vector<std::string>& args) {
    return home_.Run(args, {.io = GetParam()});
  }
  nlohmann::json Result() const { return nlohmann::json::parse(ReadFile(home_ / "result.json")); }
  std::string Json() const { return "--result_json=" + (home_ / "result.json"); }

  TvcHome home_;
};

// A write test makes the tree of the plan; a read test then reads it back, twice; both report
// their rate in the result block and in the JSON result, and the tree stays.
TEST_P(TestMode, WriteThenReadTest) {
  const std::string dst = home_ / "bench";
  RunResult w = Tvc({"--cmd=test", Json(), "w=256K+100,2,3", "--to=" + dst});
  ASSERT_EQ(w.status, 0) << w.out << w.err;
  for (int d = 0; d < 2; ++d) {
    for (int f = 0; f < 3; ++f) {
      std::string p = dst + "/dname_" + std::to_string(d) + "/fname_" + std::to_string(f);
      EXPECT_EQ(fs::file_size(p), 256u * 1024 + 100) << p;
    }
    EXPECT_FALSE(fs::exists(dst + "/dname_" + std::to_string(d) + "/fname_3"));
  }
  EXPECT_FALSE(fs::exists(dst + "/dname_2"));
  EXPECT_NE(w.out.find("TotalWrite = 1.5 MiB\nTotalFiles = 6 (3)\n"), std::string::npos) << w.out;
  EXPECT_TRUE(std::regex_search(w.out, kRates)) << w.out;
  nlohmann::json jw = Result();
  EXPECT_EQ(jw["command"], "test");
  EXPECT_EQ(jw["sources"], nlohmann::json({"w=256K+100,2,3"}));
  EXPECT_EQ(jw["execution"]["writeFiles"], 6);
  EXPECT_EQ(jw["execution"]["writeTrans"], 6 * (256 * 1024 + 100));
  EXPECT_GT(jw["rates"]["bytesPerSecond"].get<double>(), 0);
  EXPECT_GT(jw["rates"]["filesPerSecond"].get<double>(), 0);

  RunResult r = Tvc({"--cmd=test", Json(), "r=0,2", "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("TotalRead  = 3.0 MiB\nTotalWrite = 0.0 MiB\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, kRates)) << r.out;
  nlohmann::json jr = Result();
  const auto& e = jr["execution"];
  EXPECT_EQ(e["readFiles"], 12);
  EXPECT_EQ(e["readTrans"], 12 * (256 * 1024 + 100));
  EXPECT_EQ(e["writeTrans"], 0);
  // The rates are the read figures over the execution time.
  double ms = jr["execMs"].get<double>() > 0 ? jr["execMs"].get<double>() : 1;
  const double readBytes = 12.0 * (256 * 1024 + 100);
  EXPECT_NEAR(jr["rates"]["bytesPerSecond"].get<double>(), readBytes * 1000 / ms, 1);
  EXPECT_NEAR(jr["rates"]["filesPerSecond"].get<double>(), 12.0 * 1000 / ms, 0.001);
  EXPECT_TRUE(fs::exists(dst + "/dname_1/fname_2")) << "the read test changed the tree";
}

// With the delete option the write test leaves nothing behind, not even the root it made.
TEST_P(TestMode, DeleteOnCloseLeavesNothing) {
  const std::string dst = home_ / "gone";
  RunResult w = Tvc({"--cmd=test", "w=1M+1,2,2,4", "--to=" + dst});
  ASSERT_EQ(w.status, 0) << w.out << w.err;
  EXPECT_FALSE(fs::exists(dst));
  EXPECT_NE(w.out.find("TotalFiles = 4 (3)\nTotalDel   = 0.0 MiB\nDelFiles   = 0 (2)\n"),
            std::string::npos)
      << w.out;
}

// Malformed plans are refused with the format message and status 255, before anything is made;
// a read test without a tree fails.
TEST_P(TestMode, Refusals) {
  const std::string dst = home_ / "d";
  const std::string format = "format err (w=file-size,n-dirs,n-files[,opt,loop] | r=[opt,loop])";
  for (const char* plan : {"w=1K,0,1", "w=1K,1", "w=1X,1,1", "x=", "w=1K,1,1,8", "r=1,2,3"}) {
    RunResult r = Tvc({"--cmd=test", plan, "--to=" + dst});
    EXPECT_EQ(r.status, 255) << plan;
    EXPECT_NE((r.out + r.err).find(format), std::string::npos) << plan << ": " << r.out << r.err;
    EXPECT_FALSE(fs::exists(dst)) << plan;
  }
  // Two plans at once are one too many.
  RunResult two = Tvc({"--cmd=test", "w=1K,1,1", "r=", "--to=" + dst});
  EXPECT_EQ(two.status, 255);
  EXPECT_NE((two.out + two.err).find(format), std::string::npos) << two.out << two.err;

  fs::create_directories(dst);
  RunResult none = Tvc({"--cmd=test", "r=", "--to=" + dst});
  EXPECT_EQ(none.status, 255);
  EXPECT_NE(none.err.find("Test tree not found : " + dst + "/dname_0"), std::string::npos)
      << none.err;
}

// The plan is passed on as written, not made a path; without the setting the command is not
// offered at all.
TEST_P(TestMode, PlanIsNotAPathAndNeedsTheSetting) {
  RunResult dump = home_.Run({"--cmd=test", "w=1M,2,3", "--to=" + (home_ / "d")},
                             {.env = {"TVC_DUMP_JOB=1"}, .io = GetParam()});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("\nsource=w=1M,2,3\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("\nmode=11\n"), std::string::npos) << dump.out;

  WriteFile(home_.IniPath(), "[main]\r\nini_version=2\r\n");
  RunResult off = Tvc({"--cmd=test", "w=1M,2,3", "--to=" + (home_ / "d")});
  EXPECT_EQ(off.status, 255);
  EXPECT_NE(off.err.find("--cmd=test is not recognized"), std::string::npos) << off.err;
  EXPECT_FALSE(fs::exists(home_ / "d"));
}

// A full disk during the write test: a clear error, status 255, the counters of what was
// written, and no half-made tree left on the disk.
TEST_P(TestMode, DiskFullRemovesTheTree) {
  std::string mnt = home_ / "small";
  fs::create_directories(mnt);
  if (mount("tvc-test", mnt.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  RunResult r = Tvc({"--cmd=test", Json(), "w=700K,2,2", "--to=" + mnt + "/t"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("(WriteFile|SetEndOfFile)\\(No space left on device28\\) : " + mnt +
                        "/t/dname_[01]/fname_[01]")))
      << r.err;
  EXPECT_NE(r.err.find("Incomplete test tree removed : " + mnt + "/t/"), std::string::npos)
      << r.err;
  const nlohmann::json j = Result();
  const auto& e = j["execution"];
  EXPECT_EQ(e["wErrFiles"], 1);
  EXPECT_EQ(e["writeFiles"], 2);  // two files of 700 KiB fit into 2 MiB, the third does not
  EXPECT_EQ(e["abortErrs"], 1);
  EXPECT_FALSE(fs::exists(mnt + "/t")) << "the unfinished tree was left behind";
  umount2(mnt.c_str(), MNT_DETACH);
}

INSTANTIATE_TEST_SUITE_P(IoBackends, TestMode, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc::testing
