// Starting programs without a shell, and one HTTP POST against a local server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "platform/http.h"
#include "platform/process.h"
#include "tests/helpers/http_test_server.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::platform {
namespace {

using tvc::testing::ReadFile;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

// A script that writes each of its arguments in brackets to `log`.
std::string Recorder(const TempDir& dir) {
  std::string path = dir / "rec.sh";
  WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" + (dir / "log") +
                      "\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Arguments reach the program exactly as given: shell syntax is never interpreted.
TEST(Process, ArgumentsReachTheProgramUnchanged) {
  TempDir dir;
  std::vector<std::string> argv = {
      Recorder(dir), "a b", ";", "$(touch " + (dir / "pwned") + ")", "`id`", "'q'",
      "\"dq\"",      "",    "*"};
  auto child = SpawnProcess(argv);
  ASSERT_TRUE(child.ok()) << child.status().ToString();
  ASSERT_TRUE(child->Wait(-1));
  EXPECT_EQ(child->exitStatus(), 0);
  EXPECT_EQ(ReadFile(dir / "log"),
            "[a b][;][$(touch " + (dir / "pwned") + ")][`id`]['q'][\"dq\"][][*]");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// Exit codes, a program found on PATH, and the end by a signal.
TEST(Process, ExitStatus) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 7"}, 7},
      {{"sh", "-c", "kill -TERM $$"}, 256 + SIGTERM},
  };
  for (const Case& c : cases) {
    auto child = SpawnProcess(c.argv);
    ASSERT_TRUE(child.ok()) << c.argv.back();
    ASSERT_TRUE(child->Wait(-1));
    EXPECT_EQ(child->exitStatus(), c.status) << c.argv.back();
    EXPECT_FALSE(child->running());
  }
}

// A missing program fails at once and is recognised as "not found"; an empty vector is refused.
TEST(Process, StartFailures) {
  auto missing = SpawnProcess({"tvc-no-such-program-xyz"});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsProgramNotFound(missing.status()));
  TempDir dir;
  WriteFile(dir / "plain", "not a program");
  auto notExec = SpawnProcess({dir / "plain"});
  ASSERT_FALSE(notExec.ok());
  EXPECT_FALSE(IsProgramNotFound(notExec.status()));
  EXPECT_FALSE(SpawnProcess({}).ok());
  EXPECT_FALSE(SpawnProcess({""}).ok());
}

// Waiting with a time limit returns while the program runs; a later wait sees its end.
TEST(Process, WaitWithTimeout) {
  auto child = SpawnProcess({"sleep", "0.3"});
  ASSERT_TRUE(child.ok());
  EXPECT_FALSE(child->Wait(0));
  EXPECT_FALSE(child->Wait(20));
  EXPECT_TRUE(child->running());
  EXPECT_EQ(child->exitStatus(), -1);
  EXPECT_TRUE(child->Wait(-1));
  EXPECT_EQ(child->exitStatus(), 0);
  EXPECT_TRUE(child->Wait(0));  // ended before: still true
}

// The child starts with default signal dispositions even when the parent ignores a signal.
TEST(Process, SignalsStartAtDefault) {
  struct sigaction ign {
  }, old{};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ign, &old);
  auto child = SpawnProcess({"sh", "-c", "kill -TERM $$; exit 3"});
  sigaction(SIGTERM, &old, nullptr);
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE(child->Wait(-1));
  EXPECT_EQ(child->exitStatus(), 256 + SIGTERM);
}

// One POST: method, version, headers and body as sent; the status of the answer.
TEST(Http, PostReachesServer) {
  tvc::testing::HttpTestServer server(204);
  HttpPostRequest req;
  req.url = server.Url("/hook/T123?x=1");
  req.contentType = "application/json";
  req.body = "{\"text\":\"" + std::string(5000, 'b') + "\"}";  // over 1 KiB: no 100-continue
  HttpPostResult r = HttpPost(req);
  ASSERT_TRUE(r.responded) << r.error;
  EXPECT_EQ(r.status, 204);
  auto seen = server.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/hook/T123?x=1");
  EXPECT_EQ(seen[0].version, "HTTP/1.1");
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");
  EXPECT_EQ(seen[0].headers.count("expect"), 0u);
  EXPECT_EQ(seen[0].body, req.body);
}

// Failures carry the client's text, never the URL; other schemes are refused; a server that
// never answers is given up after the time limit.
TEST(Http, FailuresNeverShowTheUrl) {
  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"nothing listens",
       "http://127.0.0.1:" + std::to_string(tvc::testing::ClosedLocalPort()) + "/SECRET-TOKEN"},
      {"another scheme", "file:///etc/SECRET-TOKEN"},
      {"no such host", "http://SECRET-TOKEN.invalid/x"},
  };
  for (const Case& c : cases) {
    HttpPostRequest req;
    req.url = c.url;
    req.contentType = "application/json";
    req.timeoutSeconds = 5;
    HttpPostResult r = HttpPost(req);
    EXPECT_FALSE(r.responded) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
    EXPECT_EQ(r.error.find("SECRET"), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(r.error.find("127.0.0.1"), std::string::npos) << c.what << ": " << r.error;
  }
  tvc::testing::HttpTestServer silent(200, true);
  HttpPostRequest req;
  req.url = silent.Url("/SECRET-TOKEN");
  req.contentType = "application/json";
  req.timeoutSeconds = 1;
  auto start = std::chrono::steady_clock::now();
  HttpPostResult r = HttpPost(req);
  EXPECT_FALSE(r.responded);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.error.find("SECRET"), std::string::npos) << r.error;
}

// The abort flag gives up a request that waits for its answer.
TEST(Http, AbortFlag) {
  tvc::testing::HttpTestServer silent(200, true);
  std::atomic<bool> abort{true};
  HttpPostRequest req;
  req.url = silent.Url("/x");
  req.contentType = "application/json";
  req.timeoutSeconds = 60;
  req.abort = &abort;
  HttpPostResult r = HttpPost(req);
  EXPECT_FALSE(r.responded);
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace tvc::platform
