// The web hook of a finish action, received by a local HTTP server: the request, the escaped
// body in the user's template, the conditions, failures that end in a message and never in a
// hang, and the hook URL kept out of every output and log.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/http_test_server.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

const char kSecret[] = "SECRET-TOKEN-42";
// The template the action editor proposes, with an icon and an unknown placeholder added.
const char kTemplate[] =
    "{\"text\":\"```$(body)```\",\"icon_url\":\"$(icon)\",\"user\":\"$(user)\"}";

class WebHookE2E : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(home_ / "src/f.txt", "data"); }

  // Settings with the hook URL and template, and the action "Hook" with `flags`.
  void WriteIni(const std::string& url, int flags, const std::string& extra = {}) {
    std::string ini = "[main]\r\nini_version=2\r\nhookurl=\"" + url + "\"\r\nhookpost=\"" +
                      kTemplate + "\"\r\nhookicon=\"https://example.org/tvc-64.png\"\r\n" + extra;
    for (int i = 0; i < 4; ++i)
      ini += "[finaction_" + std::to_string(i) + "]\r\ntitle=\"B" + std::to_string(i) +
             "\"\r\nflags=\"1\"\r\n";
    ini += "[finaction_4]\r\ntitle=\"Hook\"\r\nflags=\"" + std::to_string(flags) + "\"\r\n";
    WriteFile(home_ / "home/config/tvc/Tarvo2.ini", ini);
  }

  RunResult RunJob(bool withErrors, const std::vector<std::string>& env = {}) {
    fs::remove_all(home_ / "dst");
    std::vector<std::string> args = {"--postproc=Hook",
                                     withErrors ? home_ / "missing" : home_ / "src",
                                     "--to=" + (home_ / "dst/")};
    if (env.empty()) return home_.Run(args);
    // TVC_TRACE and the like: run through env(1) with the extra variables.
    std::vector<std::string> wrapper = {"/usr/bin/env"};
    wrapper.insert(wrapper.end(), env.begin(), env.end());
    return home_.Run(args, {.wrapper = wrapper});
  }

  // No output and no file the program wrote holds the secret of the hook URL.
  void ExpectSecretNowhere(const RunResult& r) {
    EXPECT_EQ(r.out.find(kSecret), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kSecret), std::string::npos) << r.err;
    if (!fs::exists(home_ / "home/state")) return;
    for (const auto& e : fs::recursive_directory_iterator(home_ / "home/state")) {
      if (!e.is_regular_file()) continue;
      EXPECT_EQ(ReadFile(e.path()).find(kSecret), std::string::npos) << e.path();
    }
  }

  TvcHome home_;
};

// A job with errors posts one request: POST, HTTP/1.1, JSON content type, and the template
// filled with the escaped log text and icon; another placeholder stays as written.
TEST_F(WebHookE2E, PostsEscapedLogText) {
  HttpTestServer server;
  WriteIni(server.Url(std::string("/services/") + kSecret), 0x400);
  RunResult r = RunJob(true, {"TVC_TRACE=1"});
  EXPECT_EQ(r.status, 255);
  auto seen = server.WaitFor(1, 0);
  ASSERT_EQ(seen.size(), 1u) << r.err;
  const HttpRequestSeen& req = seen[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.version, "HTTP/1.1");
  EXPECT_EQ(req.target, std::string("/services/") + kSecret);
  EXPECT_EQ(req.headers.at("content-type"), "application/json");

  // The error line and the result, with '/' escaped, CR dropped and LF as \n.
  std::string missing = home_ / "missing";
  std::string escapedPath;
  for (char c : missing) escapedPath += c == '/' ? std::string("\\/") : std::string(1, c);
  // The text opens with the job's log header, which names the job's file log and action.
  EXPECT_EQ(req.body.rfind(
                "{\"text\":\"```=================================================\\ntvc(ver", 0),
            0u)
      << req.body;
  EXPECT_NE(req.body.find("\\n<FileLog> "), std::string::npos) << req.body;
  EXPECT_NE(req.body.find("\\n<PostPrc> Hook\\n"), std::string::npos) << req.body;
  EXPECT_NE(req.body.find("FindFirstFileEx(No such file or directory2) : " + escapedPath + "\\n"),
            std::string::npos)
      << req.body;
  // It closes with the result block in its file-log form (statistics, then the result line).
  EXPECT_NE(req.body.find("\\nTotalFiles = 0 (1)\\n"), std::string::npos) << req.body;
  size_t result = req.body.find("Result : (ErrFiles : 0 \\/ ErrDirs : 1) at ");
  ASSERT_NE(result, std::string::npos) << req.body;
  EXPECT_NE(req.body.find("\\n\\n```\"", result), std::string::npos) << req.body;
  EXPECT_EQ(req.body.find('\r'), std::string::npos);
  EXPECT_EQ(req.body.find('\n'), std::string::npos);
  EXPECT_NE(
      req.body.find("\"icon_url\":\"https:\\/\\/example.org\\/tvc-64.png\",\"user\":\"$(user)\"}"),
      std::string::npos)
      << req.body;
  // The body goes to the trace; the URL does not.
  EXPECT_NE(r.err.find("post={\"text\":\"```"), std::string::npos) << r.err;
  ExpectSecretNowhere(r);
}

// The conditions: 0x400 sends after every job, 0x800 only after errors; without a template
// nothing is sent.
TEST_F(WebHookE2E, Conditions) {
  struct Case {
    const char* what;
    int flags;
    bool withErrors;
    std::string extra;
    size_t requests;
  } cases[] = {
      {"clean job", 0x400, false, "", 1},
      {"0x800, clean job", 0x400 | 0x800, false, "", 0},
      {"0x800, job with errors", 0x400 | 0x800, true, "", 1},
      {"0x400 not set", 0x800, true, "", 0},
      {"no template", 0x400, true, "hookpost=\"\"\r\n", 0},
  };
  for (const Case& c : cases) {
    HttpTestServer server;
    WriteIni(server.Url("/h"), c.flags);
    if (!c.extra.empty()) {
      std::string ini = ReadFile(home_ / "home/config/tvc/Tarvo2.ini");
      size_t at = ini.find("hookpost=");
      ini.replace(at, ini.find("\r\n", at) + 2 - at, c.extra);
      WriteFile(home_ / "home/config/tvc/Tarvo2.ini", ini);
    }
    RunResult r = RunJob(c.withErrors);
    EXPECT_EQ(r.status, c.withErrors ? 255 : 0) << c.what;
    EXPECT_EQ(server.WaitFor(c.requests, 0).size(), c.requests) << c.what << "\n" << r.err;
  }
}

// A hook that fails ends in a message without the URL, after a clean job with status 0: no
// listener, an error status, a server that never answers (given up after hook_timeout).
TEST_F(WebHookE2E, FailuresEndInAMessage) {
  struct Case {
    const char* what;
    int status;
    bool silent;
    const char* message;
  } cases[] = {
      {"error status", 500, false, "tvc: Finish action: web hook failed (HTTP status 500)\n"},
      {"no answer", 200, true, "tvc: Finish action: web hook failed (Timeout was reached)\n"},
  };
  for (const Case& c : cases) {
    HttpTestServer server(c.status, c.silent);
    WriteIni(server.Url(std::string("/") + kSecret), 0x400, "hook_timeout=\"1\"\r\n");
    RunResult r = RunJob(false);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    ExpectSecretNowhere(r);
  }
  WriteIni("http://127.0.0.1:" + std::to_string(ClosedLocalPort()) + "/" + kSecret, 0x400);
  RunResult r = RunJob(false);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("tvc: Finish action: web hook failed (Couldn't connect to server)\n"),
            std::string::npos)
      << r.err;
  ExpectSecretNowhere(r);
}

}  // namespace
}  // namespace tvc::testing
