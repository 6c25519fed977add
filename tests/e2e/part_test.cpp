// One job split into parts ("--part=K/N") run at once on one machine, by the real tvc binary:
// together the parts make the tree one job makes (copy, sync with destination-only files and
// directories, move), their JSON results add up to that job's counters (--sum_results), a
// part that was killed completes its share when it runs again, and bad values are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "filter/part_share.h"
#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A source with files at every depth, directories that hold only a few files (so that some
// parts have nothing in them), empty directories and links. Returns the files' relative paths.
std::vector<std::string> MakeSource(const std::string& src) {
  std::vector<std::string> files;
  for (int i = 0; i < 48; ++i) {
    std::string rel = i % 4 == 0   ? "top" + std::to_string(i)
                      : i % 4 == 1 ? "d" + std::to_string(i % 3) + "/f" + std::to_string(i)
                      : i % 4 == 2 ? "d1/deep/er/g" + std::to_string(i)
                                   : "lone" + std::to_string(i) + "/only";
    files.push_back(rel);
    WriteFile(src + "/" + rel, Pattern(100 + 997 * static_cast<size_t>(i), i));
  }
  fs::create_directories(src + "/empty/inner");
  fs::create_directories(src + "/d2/vacant");
  fs::create_symlink("top0", src + "/link-to-file");
  fs::create_symlink("d1", src + "/link-to-dir");
  // Directory times are compared too: a fixed time on every one, after its contents.
  for (const char* d :
       {"empty/inner", "empty", "d2/vacant", "d0", "d2", "d1/deep/er", "d1/deep", "d1"})
    SetMtime(src + "/" + d, 1500000000);
  return files;
}

// The counters of a result file's execution block.
Json Execution(const std::string& path) {
  Json j = Json::parse(ReadFile(path), nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << path;
  return j.is_discarded() ? Json::object() : j["execution"];
}

class Part : public ::testing::Test {
 protected:
  // Runs parts 1..n of the command line at once (each writes part<K>.json beside the test
  // directory's trees) and expects each to succeed.
  void RunParts(int n, const std::vector<std::string>& args, const std::string& tag) {
    std::vector<pid_t> pids;
    for (int k = 1; k <= n; ++k) {
      std::vector<std::string> a = {"--part=" + std::to_string(k) + "/" + std::to_string(n),
                                    "--force_start", "--result_json=" + Result(tag, k)};
      a.insert(a.end(), args.begin(), args.end());
      pids.push_back(home_.Start(a));
    }
    for (int k = 1; k <= n; ++k) {
      RunResult r = home_.Wait(pids[static_cast<size_t>(k - 1)]);
      EXPECT_EQ(r.status, 0) << "part " << k << "/" << n << ": " << r.out << r.err;
    }
  }
  std::string Result(const std::string& tag, int k) const {
    return home_ / (tag + "-part" + std::to_string(k) + ".json");
  }
  // Runs --sum_results over the parts' results and returns its run.
  RunResult Sum(int n, const std::string& tag) {
    std::vector<std::string> a = {"--sum_results"};
    for (int k = 1; k <= n; ++k) a.push_back(Result(tag, k));
    return home_.Run(a);
  }
  // The parts' counters added up equal the whole job's, counter by counter (times aside).
  void ExpectCountersAddUp(int n, const std::string& tag, const std::string& whole,
                           const std::vector<std::string>& timingDependent = {}) {
    Json one = Execution(whole);
    Json sum = Json::object();
    for (int k = 1; k <= n; ++k) {
      const Json part = Execution(Result(tag, k));
      for (auto& [name, v] : part.items())
        sum[name] = sum.value(name, int64_t{0}) + v.get<int64_t>();
    }
    for (auto& [name, v] : one.items()) {
      if (name == "openRetries") continue;  // a retried open is a matter of timing
      if (std::find(timingDependent.begin(), timingDependent.end(), name) !=
          timingDependent.end()) {
        EXPECT_LE(sum.value(name, int64_t{-1}), v.get<int64_t>()) << name;
        continue;
      }
      EXPECT_EQ(sum.value(name, int64_t{-1}), v.get<int64_t>()) << name << " of " << n << " parts";
    }
  }
  TvcHome home_;
};

// A copy split into 1, 3 and 7 parts makes what one job makes, and its counters add up.
TEST_F(Part, CopyInPartsMakesTheWholeTree) {
  const std::string src = home_ / "src";
  MakeSource(src);
  RunResult whole = home_.Run(
      {"--cmd=diff", "--result_json=" + (home_ / "whole.json"), src, "--to=" + (home_ / "one")});
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  for (int n : {1, 3, 7}) {
    SCOPED_TRACE(std::to_string(n) + " parts");
    const std::string dst = home_ / ("dst" + std::to_string(n));
    RunParts(n, {"--cmd=diff", src, "--to=" + dst}, "copy" + std::to_string(n));
    ExpectSameTree(home_ / "one", dst);
    ExpectSameTree(dst, home_ / "one");
    ExpectCountersAddUp(n, "copy" + std::to_string(n), home_ / "whole.json");
    RunResult sum = Sum(n, "copy" + std::to_string(n));
    EXPECT_EQ(sum.status, 0) << sum.out << sum.err;
    Json one = Execution(home_ / "whole.json");
    EXPECT_TRUE(Has(sum.out, "TotalFiles = " + std::to_string(one["writeFiles"].get<int64_t>()) +
                                 " (" + std::to_string(one["writeDirs"].get<int64_t>()) + ")"))
        << sum.out;
    EXPECT_TRUE(Has(sum.out, "(ErrFiles : 0 / ErrDirs : 0)")) << sum.out;
  }
}

// A directory copied as itself (trailing '/'): its own name is the root of the shares.
TEST_F(Part, CopyOfTheDirectoryItselfInParts) {
  const std::string src = home_ / "src";
  MakeSource(src);
  fs::create_directories(home_ / "one");
  ASSERT_EQ(home_.Run({"--cmd=diff", src, "--to=" + (home_ / "one") + "/"}).status, 0);
  fs::create_directories(home_ / "dst");
  RunParts(3, {"--cmd=diff", src, "--to=" + (home_ / "dst") + "/"}, "itself");
  ExpectSameTree(home_ / "one", home_ / "dst");
  ExpectSameTree(home_ / "dst", home_ / "one");
}

// The destination of a sync, with what the parts must change: a changed file, extra files next
// to kept ones, and destination-only directories whose files fall into every share.
void MakeSyncDestination(const std::string& src, const std::string& dst) {
  fs::create_directories(dst);
  fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  WriteFile(dst + "/top0", "changed");
  for (int i = 0; i < 20; ++i) {
    WriteFile(dst + "/extra" + std::to_string(i), "e");
    WriteFile(dst + "/d1/deep/extra" + std::to_string(i), "e");
    WriteFile(dst + "/gone/g" + std::to_string(i), "g");
    WriteFile(dst + "/gone/sub" + std::to_string(i % 4) + "/h" + std::to_string(i), "h");
  }
  fs::create_directories(dst + "/gone/empty/emptier");
  fs::create_directories(dst + "/d0/old-empty");
  fs::create_symlink("extra0", dst + "/gone/link");
}

// A sync split into 1, 3 and 7 parts leaves the destination equal to the source, removes each
// destination-only entry once, and its counters add up to one sync's.
TEST_F(Part, SyncInPartsRemovesDestinationOnlyEntries) {
  const std::string src = home_ / "src";
  MakeSource(src);
  MakeSyncDestination(src, home_ / "one");
  RunResult whole = home_.Run(
      {"--cmd=sync", "--result_json=" + (home_ / "whole.json"), src, "--to=" + (home_ / "one")});
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  ExpectSameTree(src, home_ / "one");
  ExpectSameTree(home_ / "one", src);
  for (int n : {1, 3, 7}) {
    SCOPED_TRACE(std::to_string(n) + " parts");
    const std::string dst = home_ / ("dst" + std::to_string(n));
    MakeSyncDestination(src, dst);
    RunParts(n, {"--cmd=sync", src, "--to=" + dst}, "sync" + std::to_string(n));
    ExpectSameTree(src, dst);
    ExpectSameTree(dst, src);
    ExpectCountersAddUp(n, "sync" + std::to_string(n), home_ / "whole.json");
    RunResult sum = Sum(n, "sync" + std::to_string(n));
    EXPECT_EQ(sum.status, 0) << sum.out << sum.err;
    // 20 + 20 + 20 + 20 files and a link; gone, its 4 subdirectories, empty, emptier, old-empty.
    EXPECT_TRUE(Has(sum.out,
                    "Removed from the destination (not in the source): 81 files and "
                    "8 directories"))
        << sum.out;
    EXPECT_TRUE(Has(whole.out,
                    "Removed from the destination (not in the source): 81 files and "
                    "8 directories"))
        << whole.out;
  }
}

// A move split into 1, 3 and 7 parts moves every file once and leaves no source directory
// behind, whichever part finishes last.
TEST_F(Part, MoveInPartsRemovesEverySource) {
  const std::string ref = home_ / "ref";
  MakeSource(ref);
  // A source for each run, the same tree as the reference, times included.
  auto copyOf = [&](const std::string& name) {
    const std::string src = home_ / name;
    fs::copy(ref, src, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& e : fs::recursive_directory_iterator(ref)) {
      if (e.is_symlink()) continue;
      const std::string rel = e.path().string().substr(ref.size());
      fs::last_write_time(src + rel, fs::last_write_time(e.path()));
    }
    return src;
  };
  fs::create_directories(home_ / "one");
  RunResult whole = home_.Run({"--cmd=move", "--result_json=" + (home_ / "whole.json"),
                               copyOf("src"), "--to=" + (home_ / "one") + "/"});
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  for (int n : {1, 3, 7}) {
    SCOPED_TRACE(std::to_string(n) + " parts");
    const std::string src = copyOf("src");
    const std::string dst = home_ / ("dst" + std::to_string(n));
    fs::create_directories(dst);
    RunParts(n, {"--cmd=move", src, "--to=" + dst + "/"}, "move" + std::to_string(n));
    EXPECT_FALSE(Exists(src)) << "left: " << (Exists(src) ? Tree(src).size() : 0) << " entries";
    // Every entry arrived, each file with its time and mode. (The parts remove entries from
    // the source directories while others still list them, so a directory's own time is the
    // one a part saw last: not compared.)
    EXPECT_EQ(Tree(dst + "/src"), Tree(ref));
    for (const auto& e : fs::recursive_directory_iterator(ref)) {
      if (!e.is_regular_file() || e.is_symlink()) continue;
      const std::string rel = e.path().string().substr(ref.size());
      struct stat a, b;
      ASSERT_EQ(stat(e.path().c_str(), &a), 0);
      ASSERT_EQ(stat((dst + "/src" + rel).c_str(), &b), 0) << rel;
      EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << rel;
      EXPECT_EQ(a.st_mtim.tv_nsec / 100, b.st_mtim.tv_nsec / 100) << rel;
      EXPECT_EQ(a.st_mode, b.st_mode) << rel;
    }
    // A directory that a part empties and removes before the part that owns its name has
    // listed the directory above it is not seen (nor counted in readDirs) by that owner.
    ExpectCountersAddUp(n, "move" + std::to_string(n), home_ / "whole.json", {"readDirs"});
    RunResult sum = Sum(n, "move" + std::to_string(n));
    EXPECT_EQ(sum.status, 0) << sum.out << sum.err;
  }
}

// A part killed while it copies completes its share when it runs again; alone, a part copies
// exactly the files of its share.
TEST_F(Part, KilledPartCompletesItsShareWhenRunAgain) {
  const std::string src = home_ / "src", dst = home_ / "dst";
  std::vector<std::string> files;
  for (int i = 0; i < 30; ++i) {
    files.push_back((i % 2 ? "a/" : "b/c/") + std::to_string(i));
    WriteFile(src + "/" + files.back(), Pattern((i % 5 == 0 ? 3u << 20 : 20000) + i, i));
  }
  std::vector<std::string> mine;
  for (const std::string& f : files)
    if (PartOf(f, 3) == 2) mine.push_back(f);
  ASSERT_GE(mine.size(), 3u);
  const std::vector<std::string> args = {"--part=2/3",       "--cmd=diff", "--speed=3",
                                         "--disk_mode=diff", src,          "--to=" + dst};
  pid_t pid = home_.Start(args);
  auto copied = [&] {
    size_t n = 0;
    for (const std::string& f : mine) n += Exists(dst + "/" + f) ? 1 : 0;
    return n;
  };
  for (int i = 0; i < 3000 && copied() < 2; ++i) usleep(2000);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(home_.Wait(pid).status, 256 + SIGKILL) << "the part ended before it was killed";
  RunResult again = home_.Run({"--part=2/3", "--cmd=diff", src, "--to=" + dst});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  for (const std::string& f : files) {
    EXPECT_EQ(Exists(dst + "/" + f), PartOf(f, 3) == 2) << f;
    if (PartOf(f, 3) == 2) {
      EXPECT_TRUE(ReadFile(src + "/" + f) == ReadFile(dst + "/" + f)) << f;
    }
  }
  for (const char* k : {"--part=1/3", "--part=3/3"})
    ASSERT_EQ(home_.Run({k, "--cmd=diff", src, "--to=" + dst}).status, 0) << k;
  ExpectSameTree(src, dst);
  ExpectSameTree(dst, src);
}

// Values that are not a part of a split are refused before anything happens, naming the
// option, the value and what is allowed; so is a command that cannot be split.
TEST_F(Part, BadPartsAreRefusedBeforeAnythingHappens) {
  const std::string src = home_ / "src", dst = home_ / "dst";
  WriteFile(src + "/a", "a");
  for (const char* v : {"0/3", "4/3", "3", "1/0", "a/b", "", "-1/2", "1/2/3"}) {
    RunResult r = home_.Run({std::string("--part=") + v, src, "--to=" + dst});
    EXPECT_EQ(r.status, 255) << v;
    EXPECT_TRUE(Has(r.err, std::string("--part: \"") + v + "\" is not allowed; use K/N")) << r.err;
    EXPECT_FALSE(Exists(dst)) << v;
  }
  RunResult del = home_.Run({"--part=1/2", "--cmd=delete", src});
  EXPECT_EQ(del.status, 255);
  EXPECT_TRUE(Has(del.err, "--part=1/2: the command delete cannot be split")) << del.err;
  EXPECT_TRUE(Exists(src + "/a"));
  RunResult links = home_.Run({"--part=2/2", "--linkdest", src, "--to=" + dst});
  EXPECT_EQ(links.status, 255);
  EXPECT_TRUE(Has(links.err, "--part=2/2: hard links cannot be kept (--linkdest)")) << links.err;
  EXPECT_FALSE(Exists(dst));
}

// --sum_results fails, with a message, on a part that failed, a part missing or given twice,
// and a file that cannot be read or is not a result; the counters of what it could read are
// still shown.
TEST_F(Part, SumResultsReportsFailedMissingAndMalformedParts) {
  const std::string src = home_ / "src";
  MakeSource(src);
  RunParts(2, {"--cmd=diff", src, "--to=" + (home_ / "dst")}, "ok");
  // A part that failed: its source does not exist.
  RunResult failed = home_.Run({"--part=2/2", "--force_start", "--result_json=" + Result("bad", 2),
                                home_ / "nothing", "--to=" + (home_ / "dst2")});
  ASSERT_EQ(failed.status, 255);
  WriteFile(home_ / "garbage.json", "{ not json");
  WriteFile(home_ / "other.json", "{\"program\": \"something else\"}");
  struct Case {
    std::vector<std::string> files;
    const char* says;
  } cases[] = {
      {{Result("ok", 1), Result("bad", 2)}, "part 2/2 ("},
      {{Result("ok", 1)}, "part 2/2 is missing"},
      {{Result("ok", 1), Result("ok", 2), Result("ok", 2)}, "part 2/2 is given twice"},
      {{Result("ok", 1), Result("ok", 2), home_ / "garbage.json"}, "garbage.json is not JSON"},
      {{Result("ok", 1), Result("ok", 2), home_ / "other.json"}, "is not a result of tvc"},
      {{Result("ok", 1), Result("ok", 2), home_ / "absent.json"}, "Can't read the result"},
      {{}, "name the --result_json files"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> a = {"--sum_results"};
    a.insert(a.end(), c.files.begin(), c.files.end());
    RunResult r = home_.Run(a);
    EXPECT_EQ(r.status, 255) << c.says;
    EXPECT_TRUE(Has(r.err, c.says)) << c.says << ": " << r.err;
  }
  RunResult good = Sum(2, "ok");
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_TRUE(good.err.empty()) << good.err;
  EXPECT_TRUE(Has(good.out, " No Errors")) << good.out;
}

}  // namespace
}  // namespace tvc::testing
