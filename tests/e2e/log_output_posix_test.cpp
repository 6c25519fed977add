// The record a job leaves: the header, error text and result block on the console, the same in
// the main log, the file log framed by header and result, a failed start, logs that cannot be
// written, and the JSON result. Times, rates and generated file-log names are masked; the rest
// is compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

// Replaces what changes from run to run: clock times, durations and rates, and the time stamp
// in generated file-log names.
std::string Mask(std::string s) {
  static const std::regex kTime(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");
  static const std::regex kDuration(R"(TotalTime  = [^\r\n]*)");
  static const std::regex kTransRate(R"(TransRate  = [^\r\n]*)");
  static const std::regex kFileRate(R"(FileRate   = [^\r\n]*)");
  static const std::regex kLogName(R"(\d{8}-\d{6}-(\d+)\.log)");
  s = std::regex_replace(s, kTime, "<time>");
  s = std::regex_replace(s, kDuration, "TotalTime  = <t>");
  s = std::regex_replace(s, kTransRate, "TransRate  = <rate>");
  s = std::regex_replace(s, kFileRate, "FileRate   = <rate>");
  return std::regex_replace(s, kLogName, "<stamp>-$1.log");
}

std::string Crlf(const std::string& lf) {
  std::string s;
  for (char c : lf) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

class LogOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(home_ / "src/a.txt", "hello");
    WriteFile(home_ / "src/d/b", std::string(1048576, 'b'));
  }
  std::string MainLog() { return ReadFile(home_.StateDir() + "/Tarvo.log"); }
  std::string Header(const std::string& dest, const std::string& fileLog,
                     const std::string& command = "Diff (Size/Date)") {
    return "=================================================\n"
           "tvc(ver5.7.8) start at <time>\n"
           "<Source>  " +
           (home_ / "src") + "\n<DestDir> " + dest + "\n<Command> " + command + "\n" +
           (fileLog.empty() ? "" : "<FileLog> " + fileLog + "\n") +
           "-------------------------------------------------\n";
  }
  TvcHome home_;
};

// A clean copy: the header when the engine starts, then the result block with " No Errors",
// the three total lines and the time and rate lines; the main log has the same block with CR
// LF, its " No Errors" line right after the header.
TEST_F(LogOutput, CleanCopyConsoleAndMainLog) {
  RunResult r = home_.Run({"--cmd=diff", home_ / "src", "--to=" + (home_ / "dst")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string fileLog = home_.StateDir() + "/Log/<stamp>-0.log";
  const std::string stats =
      "TotalRead  = 1.0 MiB\nTotalWrite = 1.0 MiB\nTotalFiles = 2 (2)\n"
      "TotalTime  = <t>\nTransRate  = <rate>\nFileRate   = <rate>\n";
  EXPECT_EQ(Mask(r.out), Header(home_ / "dst", fileLog) + "\n No Errors\n\n" + stats +
                             "\nResult : (ErrFiles : 0 / ErrDirs : 0) at <time>\n\n");
  EXPECT_EQ(Mask(MainLog()), Crlf(Header(home_ / "dst", fileLog) + " No Errors\n\n" + stats +
                                  "\nResult : (ErrFiles : 0 / ErrDirs : 0) at <time>\n\n"));
}

// A job with an error: in the main log the error text follows the header, there is no
// " No Errors" line, and the result counts the error; on the console the error text goes to
// standard error; the exit status is 255.
TEST_F(LogOutput, JobWithErrors) {
  const std::string missing = home_ / "missing";
  RunResult r = home_.Run({"--cmd=diff", "--filelog=off", missing, "--to=" + (home_ / "dst")});
  EXPECT_EQ(r.status, 255);
  const std::string error = "FindFirstFileEx(No such file or directory2) : " + missing + "\n";
  const std::string head =
      "=================================================\ntvc(ver5.7.8) start at <time>\n"
      "<Source>  " +
      missing + "\n<DestDir> " + (home_ / "dst") +
      "\n<Command> Diff (Size/Date)\n-------------------------------------------------\n";
  const std::string stats =
      "\nTotalRead  = 0.0 MiB\nTotalWrite = 0.0 MiB\nTotalFiles = 0 (1)\n"
      "TotalTime  = <t>\nTransRate  = <rate>\nFileRate   = <rate>\n"
      "\nResult : (ErrFiles : 0 / ErrDirs : 1) at <time>\n\n";
  EXPECT_EQ(Mask(r.out), head + stats);
  EXPECT_EQ(r.err, error);
  EXPECT_EQ(Mask(MainLog()), Crlf(head + error + stats));
}

// A second run of the same copy skips both files: the skip lines follow the total lines.
TEST_F(LogOutput, JobWithSkips) {
  ASSERT_EQ(home_.Run({"--cmd=diff", home_ / "src", "--to=" + (home_ / "dst")}).status, 0);
  RunResult r = home_.Run({"--cmd=diff", "--filelog=no", home_ / "src", "--to=" + (home_ / "dst")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Mask(r.out), Header(home_ / "dst", "") +
                             "\n No Errors\n\nTotalRead  = 0.0 MiB\nTotalWrite = 0.0 MiB\n"
                             "TotalFiles = 0 (0)\nTotalSkip  = 1.0 MiB\nSkipFiles  = 2 (0)\n"
                             "TotalTime  = <t>\nTransRate  = <rate>\nFileRate   = <rate>\n"
                             "\nResult : (ErrFiles : 0 / ErrDirs : 0) at <time>\n\n");
}

// A file log with an explicit name is appended to: two runs leave two framed records.
TEST_F(LogOutput, ExplicitFileLogAppendedTwice) {
  const std::string log = home_ / "logs/job.log";
  fs::create_directories(home_ / "logs");
  for (int i = 0; i < 2; ++i) {
    RunResult r = home_.Run(
        {"--cmd=force_copy", "--filelog=" + log, home_ / "src", "--to=" + (home_ / "dst")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The first run creates the destination root and d/; the second finds both and only
  // rewrites the files.
  auto Block = [&](const std::vector<std::string>& rels, const char* dirs) {
    std::string records;
    for (const std::string& rel : rels) records += "+ " + (home_ / "dst") + rel + "\n";
    return Header(home_ / "dst", log, "Copy (Overwrite)") + records +
           "\n No Errors\n\nTotalRead  = 1.0 MiB\nTotalWrite = 1.0 MiB\nTotalFiles = 2 (" + dirs +
           ")\nTotalTime  = <t>\nTransRate  = <rate>\nFileRate   = <rate>\n"
           "\nResult : (ErrFiles : 0 / ErrDirs : 0) at <time>\n\n";
  };
  static const std::regex kStamp(R"(<\d{8}-\d{6})");
  std::string got = std::regex_replace(Mask(ReadFile(log)), kStamp, "<ts");
  EXPECT_EQ(got, Crlf(Block({"/", "/a.txt   <ts 5>", "/d/   <ts>", "/d/b   <ts 1,048,576>"}, "2") +
                      Block({"/a.txt   <ts 5>", "/d/b   <ts 1,048,576>"}, "0")));
}

// A job the engine refuses: header, the engine's message and "Initialize Error" in the main
// log; on the console the header on standard output and the rest on standard error; status 255.
TEST_F(LogOutput, FailedStart) {
  const std::string dst = home_ / "src/d/";
  RunResult r = home_.Run({"--cmd=move", home_ / "src", "--to=" + dst});
  EXPECT_EQ(r.status, 255);
  const std::string header =
      "=================================================\ntvc(ver5.7.8) start at <time>\n"
      "<Source>  " +
      (home_ / "src") + "\n<DestDir> " + dst +
      "\n<Command> Move (Overwrite)\n-------------------------------------------------\n";
  const std::string error =
      "Can not move parent directory to child directory : " + (home_ / "src") +
      "\nInitialize Error\n\n";
  EXPECT_EQ(Mask(r.out), header);
  EXPECT_EQ(r.err, error);
  EXPECT_EQ(Mask(MainLog()), Crlf(header + error));
  EXPECT_EQ(ReadFile(home_ / "src/a.txt"), "hello") << "nothing moved";
}

// A log asked for on the command line that cannot be written is reported and fails the run,
// though the copy itself is done; the same log only on by the settings is skipped quietly.
TEST_F(LogOutput, UnwritableLogsAreReported) {
  WriteFile(home_ / "file", "x");  // a regular file cannot hold a log below it
  const std::string bad = home_ / "file/x.log";
  struct Case {
    const char* what;
    std::vector<std::string> opts;
    int status;
    std::string message;
  } cases[] = {
      {"--logfile= given", {"--logfile=" + bad}, 255, "tvc: Can't write the main log " + bad},
      {"--log given", {"--log", "--logfile=" + bad}, 255, "tvc: Can't write the main log " + bad},
      {"--log=off", {"--logfile=" + bad, "--log=off"}, 0, ""},
      {"--filelog=FILE given", {"--filelog=" + bad}, 255, "tvc: Can't create the file log " + bad},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.opts;
    std::string dst = home_ / ("dst" + std::to_string(n++));
    args.insert(args.end(), {home_ / "src", "--to=" + dst});
    RunResult r = home_.Run(args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "hello") << c.what;
  }
}

// The JSON result parses and carries the job, its times, its status and every counter.
TEST_F(LogOutput, ResultJson) {
  const std::string out = home_ / "out/result.json";
  fs::create_directories(home_ / "out");
  RunResult r = home_.Run({"--cmd=diff", "--result_json=" + out, home_ / "src", home_ / "missing",
                           "--to=" + (home_ / "dst")});
  EXPECT_EQ(r.status, 255);
  nlohmann::json j = nlohmann::json::parse(ReadFile(out));
  EXPECT_EQ(j["command"], "diff");
  EXPECT_EQ(j["commandText"], "Diff (Size/Date)");
  EXPECT_EQ(j["sources"], nlohmann::json({home_ / "src", home_ / "missing"}));
  EXPECT_EQ(j["destination"], home_ / "dst");
  EXPECT_EQ(j["exitStatus"], 255);
  EXPECT_EQ(j["succeeded"], false);
  EXPECT_EQ(j["started"], true);
  EXPECT_TRUE(std::regex_match(j["startTime"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_GE(j["endTime"].get<std::string>(), j["startTime"].get<std::string>());
  const auto& e = j["execution"];
  EXPECT_EQ(e.size(), 39u);
  EXPECT_EQ(e["writeFiles"], 2);
  EXPECT_EQ(e["writeTrans"], 1048581);
  EXPECT_EQ(e["readTrans"], 1048581);
  EXPECT_EQ(e["errDirs"], 1);
  EXPECT_EQ(e["deleteFiles"], 0);
  EXPECT_EQ(e["verifyTrans"], 0);
  EXPECT_EQ(j["estimate"].size(), 39u);
  EXPECT_NE(j["errorText"].get<std::string>().find("FindFirstFileEx"), std::string::npos);
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] auto& f : fs::directory_iterator(home_ / "out")) ++entries;
  EXPECT_EQ(entries, 1);

  // A refused job still leaves its result; a clean one says so.
  RunResult refused = home_.Run(
      {"--cmd=move", "--result_json=" + out, home_ / "src", "--to=" + (home_ / "src/d/")});
  EXPECT_EQ(refused.status, 255);
  nlohmann::json k = nlohmann::json::parse(ReadFile(out));
  EXPECT_EQ(k["started"], false);
  EXPECT_TRUE(k["startTime"].is_null());
  EXPECT_EQ(k["reason"], "Initialize Error");
  EXPECT_NE(k["errorText"].get<std::string>().find("Can not move parent directory"),
            std::string::npos);
  RunResult clean = home_.Run(
      {"--cmd=force_copy", "--result_json=" + out, home_ / "src", "--to=" + (home_ / "dst")});
  ASSERT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(nlohmann::json::parse(ReadFile(out))["succeeded"], true);
}

}  // namespace
}  // namespace tvc::testing
