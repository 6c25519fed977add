// The main log: the lock beside it and a log that cannot be written; the file log's names.
// Concurrent writers in two processes: main_log_posix_test.cpp.
#include "log/main_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "log/job_file_log.h"
#include "platform/file_lock.h"
#include "platform/path_style.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

// While a block is being written the lock file beside the log is held, and a second writer
// waits until the first has closed; the two blocks follow each other.
TEST(MainLog, SecondWriterWaitsForTheFirst) {
  testing::TempDir dir;
  const std::string path = dir / "Tarvo.log";
  MainLog first;
  ASSERT_TRUE(first.Open(path).ok());
  EXPECT_TRUE(platform::FileLock::IsHeldByOther(MainLog::LockPathFor(path)));
  first.Append("first\r\n");
  std::atomic<bool> entered{false};
  std::thread second([&] {
    MainLog log;
    ASSERT_TRUE(log.Open(path).ok());
    entered = true;
    log.Append("second\r\n");
    EXPECT_TRUE(log.Close().ok());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(entered.load()) << "the second writer did not wait for the lock";
  EXPECT_TRUE(first.Close().ok());
  second.join();
  EXPECT_EQ(testing::ReadFile(path), "first\r\nsecond\r\n");
  EXPECT_FALSE(platform::FileLock::IsHeldByOther(MainLog::LockPathFor(path)));
}

// A log below a regular file cannot be opened: the failure is returned, nothing is held and
// later appends are dropped.
TEST(MainLog, UnwritableLogFailsAndHoldsNothing) {
  testing::TempDir dir;
  testing::WriteFile(dir / "file", "x");
  MainLog log;
  Status st = log.Open(dir / "file/Tarvo.log");
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(log.isOpen());
  log.Append("dropped");
  EXPECT_TRUE(log.Close().ok());
  EXPECT_EQ(testing::ReadFile(dir / "file"), "x");
}

// Generated file-log names differ only in the counter when jobs start within one second; an
// explicit bare name is taken inside the log folder and appended to.
TEST(JobFileLog, NamesAndAppending) {
  testing::TempDir dir;
  platform::CalendarTime t;
  t.year = 2026;
  t.month = 1;
  t.day = 2;
  t.hour = 3;
  t.minute = 4;
  t.second = 5;
  const std::string logDir = dir / "Log";
  JobFileLog a, b;
  ASSERT_TRUE(a.Open(JobFileLog::kGenerated, "", logDir, t).ok());
  ASSERT_TRUE(b.Open(JobFileLog::kGenerated, "", logDir, t).ok());
  EXPECT_EQ(a.name(), platform::AppendPath(logDir, "20260102-030405-0.log"));
  EXPECT_EQ(b.name(), platform::AppendPath(logDir, "20260102-030405-1.log"));

  JobFileLog named;
  ASSERT_TRUE(named.Open(JobFileLog::kNamed, "1", logDir, t).ok());
  EXPECT_EQ(named.name(), platform::AppendPath(logDir, "1"));
  ASSERT_TRUE(named.Append("one\r\n").ok());
  named.Close();
  ASSERT_TRUE(named.Open(JobFileLog::kNamed, "1", logDir, t).ok());
  ASSERT_TRUE(named.Append("two\r\n").ok());
  EXPECT_EQ(testing::ReadFile(logDir + "/1"), "one\r\ntwo\r\n");

  JobFileLog off;
  EXPECT_TRUE(off.Open(JobFileLog::kOff, "", logDir, t).ok());
  EXPECT_FALSE(off.isOpen());
}

}  // namespace
}  // namespace tvc
