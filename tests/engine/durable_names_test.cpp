// What a batch of moved files needs on the device before their sources go: the directory that
// holds each copy, once per batch however many copies it holds, and the directories holding the
// directories the job made; a copy that was already there has its data synced too. A directory
// that cannot be synced keeps the sources that depend on it. The order checker of the fault
// environment is shown to catch a removal that comes too early.
#include "engine/durable_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

using tvc::testing::FaultEnv;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

MoveList::Entry Done(const std::string& dstPath, bool isDir = false, bool present = false) {
  MoveList::Entry e;
  e.dstPath = dstPath;
  e.isDir = isDir;
  e.present = present;
  e.state = MoveList::State::kDone;
  return e;
}

size_t CountOf(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

struct Reported {
  std::vector<std::string> lines;
  DurableNames::ReportFn Fn() {
    return [this](const char* what, const std::string& path, const Status&) {
      lines.push_back(std::string(what) + " " + path);
    };
  }
};

// Many copies in one directory cost one sync of it per batch; the directories the job made are
// held by synced directories up to the first one it did not make, and only once: a later batch
// syncs only the directory holding its own copies.
TEST(DurableNames, EachDirectoryIsSyncedOncePerBatch) {
  TempDir t;
  const std::string top = t / "dst", made = top + "/new", deeper = made + "/deeper";
  std::vector<MoveList::Entry> batch;
  for (int i = 0; i < 20; ++i) {
    WriteFile(deeper + "/f" + std::to_string(i), "x");
    batch.push_back(Done(deeper + "/f" + std::to_string(i)));
  }
  batch.push_back(Done(deeper, true));
  batch.push_back(Done(made, true));
  FaultEnv env;
  DurableNames names;
  names.NoteMadeDir(made);
  names.NoteMadeDir(deeper + "/");
  Reported rep;
  names.MakeDurable(&env, &batch, rep.Fn());
  auto calls = env.Calls();
  EXPECT_EQ(CountOf(calls, "syncdir " + deeper), 1u);
  EXPECT_EQ(CountOf(calls, "syncdir " + made), 1u);
  EXPECT_EQ(CountOf(calls, "syncdir " + top), 1u);
  EXPECT_EQ(CountOf(calls, "syncdir " + t.path()), 0u);  // the job did not make dst
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_TRUE(rep.lines.empty());
  for (const auto& e : batch) EXPECT_EQ(e.state, MoveList::State::kDone) << e.dstPath;

  // The made directories are durable now: the next batch needs the copies' directory only.
  std::vector<MoveList::Entry> next = {Done(deeper + "/f0"), Done(deeper + "/f1")};
  names.MakeDurable(&env, &next, rep.Fn());
  calls = env.Calls();
  EXPECT_EQ(CountOf(calls, "syncdir " + deeper), 2u);
  EXPECT_EQ(CountOf(calls, "syncdir " + made), 1u);
  EXPECT_EQ(calls.size(), 4u);
}

// A copy found at the destination (not written by the job) has its data synced as well; a
// failed or waiting entry needs nothing.
TEST(DurableNames, PresentCopyHasItsDataSynced) {
  TempDir t;
  WriteFile(t / "dst/old", "there before");
  WriteFile(t / "dst/failed", "x");
  MoveList::Entry failed = Done(t / "dst/failed");
  failed.state = MoveList::State::kFailed;
  std::vector<MoveList::Entry> batch = {Done(t / "dst/old", false, true), failed};
  FaultEnv env;
  DurableNames names;
  Reported rep;
  names.MakeDurable(&env, &batch, rep.Fn());
  EXPECT_EQ(env.Calls(),
            (std::vector<std::string>{"sync " + (t / "dst/old"), "syncdir " + (t / "dst")}));
  EXPECT_EQ(batch[0].state, MoveList::State::kDone);
}

// A directory that cannot be synced keeps every source whose copy depends on it, and is
// reported once; a volume without directory syncs is no failure.
TEST(DurableNames, FailedDirectorySyncKeepsTheSources) {
  TempDir t;
  WriteFile(t / "dst/a/f", "1");
  WriteFile(t / "dst/a/g", "2");
  WriteFile(t / "dst/b/h", "3");
  struct Case {
    const char* what;
    int err;
    MoveList::State aState;
  } cases[] = {
      {"an I/O error", EIO, MoveList::State::kFailed},
      {"not supported by the volume", ENOTSUP, MoveList::State::kDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MoveList::Entry> batch = {Done(t / "dst/a/f"), Done(t / "dst/a/g"),
                                          Done(t / "dst/b/h")};
    FaultEnv env;
    env.FailSyncDir(t / "dst/a", c.err);
    DurableNames names;
    Reported rep;
    names.MakeDurable(&env, &batch, rep.Fn());
    EXPECT_EQ(env.Fired("syncdir"), 1);
    EXPECT_EQ(batch[0].state, c.aState);
    EXPECT_EQ(batch[1].state, c.aState);
    EXPECT_EQ(batch[2].state, MoveList::State::kDone);
    if (c.aState == MoveList::State::kFailed) {
      EXPECT_EQ(rep.lines, (std::vector<std::string>{"FlushFileBuffers(dir) " + (t / "dst/a")}));
    } else {
      EXPECT_TRUE(rep.lines.empty());
    }
  }
}

// The checker names a source removed before its copy's directory (or the directory the job
// made for it) was synced, and accepts the same removal once the syncs came first.
TEST(MoveOrderChecker, CatchesARemovalBeforeTheSyncs) {
  TempDir t;
  WriteFile(t / "src/d/f", "data");
  WriteFile(t / "src/g", "more");
  FaultEnv env;
  std::filesystem::create_directories(t / "dst");  // there before
  ASSERT_TRUE(env.MakeDirectory(t / "dst/d", 0755).ok());
  for (const char* rel : {"d/f", "g"}) {
    platform::OpenWriteOptions opt;
    opt.createNew = true;
    auto f = env.OpenWrite(t / (std::string("dst/") + rel), opt);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(env.WriteAt(*f, "data", 4, 0).ok());
    ASSERT_TRUE(env.Sync(*f).ok());
    ASSERT_TRUE(env.Close(&*f).ok());
  }
  // The data is on the disk, the names are not.
  ASSERT_TRUE(env.RemoveFile(t / "src/d/f").ok());
  auto faults = env.MoveOrderFaults(t / "src", t / "dst");
  ASSERT_EQ(faults.size(), 2u) << ::testing::PrintToString(faults);
  EXPECT_NE(faults[0].find("the directory holding " + (t / "dst/d/f")), std::string::npos);
  EXPECT_NE(faults[1].find("the new directory " + (t / "dst/d")), std::string::npos);
  // Synced first, the removal is sound.
  ASSERT_TRUE(env.SyncDir(t / "dst").ok());
  ASSERT_TRUE(env.RemoveFile(t / "src/g").ok());
  EXPECT_EQ(env.MoveOrderFaults(t / "src", t / "dst").size(), 2u);  // only the earlier ones
  // A file whose data was never synced.
  WriteFile(t / "dst/h", "unsynced");
  WriteFile(t / "src/h", "unsynced");
  ASSERT_TRUE(env.SyncDir(t / "dst").ok());
  ASSERT_TRUE(env.RemoveFile(t / "src/h").ok());
  faults = env.MoveOrderFaults(t / "src", t / "dst");
  ASSERT_EQ(faults.size(), 3u) << ::testing::PrintToString(faults);
  EXPECT_NE(faults[2].find("the data of " + (t / "dst/h")), std::string::npos);
}

}  // namespace
}  // namespace tvc
