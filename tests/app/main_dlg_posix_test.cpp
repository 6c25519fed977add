// The controller with its settings in XDG directories (on Windows they would live beside the
// test program; the Windows controller is covered end to end by tests/e2e/smoke_test.cpp).
// The controller in-process: exit statuses, cancellation through the loop, notifications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/main_dlg.h"
#include "engine/tarvo.h"
#include "tests/helpers/env.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

// Points the configuration at a private directory for one test.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvc::testing::SetEnv("XDG_CONFIG_HOME", (home_ / "config").c_str());
    tvc::testing::SetEnv("XDG_STATE_HOME", (home_ / "state").c_str());
  }
  testing::TempDir home_;
};

// The exit status: 0 only for a successful run that was not cancelled.
TEST(TMainDlgStatus, ExitStatusFor) {
  EXPECT_EQ(TMainDlg::ExitStatusFor(true, false), 0);
  EXPECT_EQ(TMainDlg::ExitStatusFor(false, false), -1);
  EXPECT_EQ(TMainDlg::ExitStatusFor(true, true), -1);  // cancelled without error: not success
  EXPECT_EQ(TMainDlg::ExitStatusFor(false, true), -1);
}

// A cancel request that arrives before the deferred command-line run ends the run with -1 and
// the command line never runs (otherwise "--version" would end it with 0).
TEST_F(ControllerTest, CancelBeforeStartEndsWithFailure) {
  EventLoop loop;
  TMainDlg dlg(&loop, {"tvc", "--version"});
  ASSERT_TRUE(dlg.Init());
  dlg.Start();
  dlg.RequestCancel();
  EXPECT_EQ(loop.Run(), -1);
  EXPECT_TRUE(dlg.userCancelled());
}

// A cancel request from another thread while the loop runs is handled on the loop thread.
TEST_F(ControllerTest, CancelFromOtherThread) {
  EventLoop loop;
  TMainDlg dlg(&loop, {"tvc"});
  ASSERT_TRUE(dlg.Init());
  std::thread t;
  loop.Post([&] { t = std::thread([&] { dlg.RequestCancel(); }); });
  EXPECT_EQ(loop.Run(), -1);
  t.join();
}

// Without a cancel, a --version run ends with 0.
TEST_F(ControllerTest, VersionRunSucceeds) {
  EventLoop loop;
  TMainDlg dlg(&loop, {"tvc", "--version"});
  ASSERT_TRUE(dlg.Init());
  dlg.Start();
  EXPECT_EQ(loop.Run(), 0);
}

// The end notification closes the run; an error question sent from an engine thread is
// answered "abort" on the loop thread while the sender waits.
TEST_F(ControllerTest, Notifications) {
  EventLoop loop;
  TMainDlg dlg(&loop, {"tvc"});
  ASSERT_TRUE(dlg.Init());
  ConfirmErrInfo q;
  q.message = "ReadFile(Input/output error5) : /src/a";
  std::thread engine;
  loop.Post([&] {
    engine = std::thread([&] {
      dlg.SendNotify(CONFIRM_NOTIFY, &q);
      EXPECT_EQ(q.result, ConfirmAnswer::kAbort);
      dlg.PostNotify(END_NOTIFY);
    });
  });
  EXPECT_EQ(loop.Run(), 0);
  engine.join();
  EXPECT_EQ(q.result, ConfirmAnswer::kAbort);
}

// A message reaches the main log after a header, with its title joined, cut to 2047 UTF-16
// units; with the main log switched off nothing is written.
TEST_F(ControllerTest, ReportMessageGoesToTheMainLog) {
  EventLoop loop;
  TMainDlg dlg(&loop, {"tvc"});
  ASSERT_TRUE(dlg.Init());
  dlg.ReportMessage("text", "Title");
  dlg.ReportMessage(std::string(3000, 'x'), "");
  std::string log = testing::ReadFile(home_ / "state/tvc/Tarvo.log");
  EXPECT_EQ(
      log.rfind("=================================================\r\ntvc(ver5.7.8) start at ", 0),
      0u)
      << log;
  EXPECT_NE(log.find("\r\nTitle: text\r\n\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n" + std::string(2047, 'x') + "\r\n\r\n"), std::string::npos);
  EXPECT_EQ(log.find(std::string(2048, 'x')), std::string::npos);

  TMainDlg quiet(&loop, {"tvc", "--log=off"});
  ASSERT_TRUE(quiet.Init());
  quiet.Start();
  EXPECT_EQ(loop.Run(), -1);  // no source: usage reported, run failed
  EXPECT_EQ(testing::ReadFile(home_ / "state/tvc/Tarvo.log"), log);
}

}  // namespace
}  // namespace tvc
