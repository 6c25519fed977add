// Speed control and low-priority I/O reach the writer as well as the reader: a throttled job
// makes the writer wait, measured with the environment's clock (virtual time), not wall time.
#include <gtest/gtest.h>

#include <string>

#include "engine/tarvo.h"
#include "tests/engine/engine_run.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::FaultEnv;
using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::RunCopy;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

// Copies a tree of a few files with the level and low-I/O choice given, on a virtual clock in
// which every read and write takes 10 ms.
CopyResult ThrottledCopy(const TempDir& t, FaultEnv* env, uint32_t waitLv, bool lowIo) {
  for (int i = 0; i < 4; ++i) WriteFile(t / ("src/f" + std::to_string(i)), Pattern(700000, i));
  env->UseVirtualClock(10);
  CopyJob job;
  job.flags = FIX_DIFFDISK;
  job.waitLv = waitLv;
  job.lowIo = lowIo;
  job.maxOvlSize = 256 << 10;
  return RunCopy(t / "src", t / "dst", job, env);
}

// At level 50 the writer pays for its work with waiting; at full speed it never waits.
TEST(EngineSpeed, ThrottledWriterWaits) {
  struct Case {
    uint32_t waitLv;
    bool waits;
  } cases[] = {{50, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waitLv);
    TempDir t;
    FaultEnv env;
    CopyResult r = ThrottledCopy(t, &env, c.waitLv, false);
    ASSERT_EQ(r.errors, "");
    EXPECT_EQ(ReadFile(t / "dst/f3"), Pattern(700000, 3));
    if (c.waits) {
      EXPECT_GT(env.WriterSleptMs(), 0u) << "the writer was not slowed down";
    } else {
      EXPECT_EQ(env.WriterSleptMs(), 0u);
    }
  }
}

// Low-priority I/O (--low_io), and any throttling, put the writer into the idle I/O class.
TEST(EngineSpeed, LowIoReachesTheWriter) {
  TempDir t;
  FaultEnv env;
  CopyResult r = ThrottledCopy(t, &env, 0, true);
  ASSERT_EQ(r.errors, "");
  EXPECT_TRUE(env.WriterWentBackground());
  EXPECT_EQ(env.WriterSleptMs(), 0u) << "low-priority I/O alone does not slow down";
}

}  // namespace
}  // namespace tvc
