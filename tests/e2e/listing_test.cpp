// Listing runs ("--listing", "--dry_run") by the real tvc binary on real trees: for every
// command the run changes nothing in the source or the destination (not a time stamp, not a
// mode, not the destination root), and its lines name exactly what the real run of the same
// command then does: the same lines as the real run's file log, and the same entries as the
// difference of the trees before and after it. Its logs and JSON result say it was a listing,
// an error is reported and counted as in the real run, and it does not wait for a run slot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kRule(49, '-');

// The per-file lines of a console output or a file log: everything after the '-' rule that
// ends the header, up to the first empty line. A listing marks what a move would rename
// (" (Rename)"); the real run records a renamed entry as moved, in the same words as a copied
// one, so the mark is left out.
std::vector<std::string> RecordLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inside) {
      inside = line == kRule;
      continue;
    }
    if (line.empty()) break;
    if (size_t at = line.find(" (Rename)"); at != std::string::npos) line.erase(at, 9);
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The entries that "+" and "-" lines name, relative to `base`: the path without the bracketed
// details and without the kind's suffix ("/" of a directory, " ->" of a link).
std::set<std::string> NamedEntries(const std::vector<std::string>& lines, const std::string& base) {
  std::set<std::string> out;
  for (std::string line : lines) {
    if (line.rfind("+ ", 0) != 0 && line.rfind("- ", 0) != 0) continue;
    line.erase(0, 2);
    if (size_t at = line.find("   <"); at != std::string::npos) line.erase(at);
    for (const char* suffix : {" ->", " =>", "/"}) {
      const std::string s = suffix;
      if (line.size() > s.size() && line.compare(line.size() - s.size(), s.size(), s) == 0)
        line.erase(line.size() - s.size());
    }
    out.insert(line.rfind(base + "/", 0) == 0 ? line.substr(base.size() + 1) : line);
  }
  return out;
}

// The entries a run made, removed or changed: every path present on one side only or of
// another kind, and every file or link whose state moved. A directory that stayed a directory
// is not counted (its times follow what happens inside it).
std::set<std::string> ChangedEntries(const std::map<std::string, EntryState>& before,
                                     const std::map<std::string, EntryState>& after) {
  std::set<std::string> out;
  for (const auto& [path, was] : before) {
    auto it = after.find(path);
    if (it == after.end() || it->second.kind != was.kind || (was.kind != 'd' && it->second != was))
      out.insert(path);
  }
  for (const auto& [path, now] : after) {
    if (!before.count(path)) out.insert(path);
  }
  return out;
}

// A directory a run made on the way to a named entry (the destination root's parents are
// not named: the root line stands for them).
bool AboveNamed(const std::string& path, const std::set<std::string>& named) {
  for (const std::string& n : named) {
    if (n.size() > path.size() && n.compare(0, path.size(), path) == 0 && n[path.size()] == '/')
      return true;
  }
  return false;
}

class Listing : public ::testing::Test {
 protected:
  std::string Work() const { return home_ / "work"; }
  void SetIni(const std::string& lines) {
    WriteFile(home_.IniPath(), "[main]\r\nini_version=2\r\n" + lines);
  }
  // The same arguments with {src}, {dst} and {w} (the work directory) put in.
  std::vector<std::string> Args(const std::vector<std::string>& pattern) const {
    std::vector<std::string> out;
    for (std::string a : pattern) {
      for (auto [key, value] : {std::pair<std::string, std::string>{"{src}", Work() + "/src"},
                                {"{dst}", Work() + "/dst"},
                                {"{w}", Work()}}) {
        if (size_t at = a.find(key); at != std::string::npos) {
          a.replace(at, key.size(), value);
          break;
        }
      }
      out.push_back(a);
    }
    return out;
  }
  // The source and a destination that differ in every way the commands decide on.
  void MakeTrees() {
    RemoveTree(Work());
    const std::string src = Work() + "/src", dst = Work() + "/dst";
    WriteFile(src + "/same.txt", "same");
    WriteFile(dst + "/same.txt", "same");
    WriteFile(src + "/older_at_dst.txt", "the new text");
    WriteFile(dst + "/older_at_dst.txt", "old");
    WriteFile(src + "/newer_at_dst.txt", "src");
    WriteFile(dst + "/newer_at_dst.txt", "newer at the destination");
    WriteFile(src + "/only_src.txt", "only in the source");
    WriteFile(src + "/ro.txt", "read-only");
    WriteFile(src + "/skip.tmp", "a filtered name");
    WriteFile(src + "/sub/inner.txt", "inner");
    WriteFile(src + "/sub/deep/leaf.bin", Pattern(70000, 1));
    fs::create_directories(src + "/emptydir");
    fs::create_symlink("same.txt", src + "/link");
    WriteFile(src + "/hard1", "linked twice");
    ASSERT_EQ(link((src + "/hard1").c_str(), (src + "/hard2").c_str()), 0);
    WriteFile(dst + "/sub/dst_only.txt", "only at the destination, below");
    WriteFile(dst + "/dst_only.txt", "only at the destination");
    WriteFile(dst + "/dst_only_dir/a", "a");
    WriteFile(dst + "/dst_only_dir/b/c", "c");
    WriteFile(dst + "/keep.tmp", "a filtered name, only at the destination");
    fs::create_symlink("../elsewhere", dst + "/dst_only_link");
    chmod((src + "/ro.txt").c_str(), 0444);
    for (const char* f : {"same.txt", "newer_at_dst.txt"}) SetMtime(src + "/" + f, 1600000000);
    SetMtime(dst + "/same.txt", 1600000000);
    SetMtime(dst + "/older_at_dst.txt", 1600000000);
    SetMtime(src + "/older_at_dst.txt", 1700000000);
    SetMtime(dst + "/newer_at_dst.txt", 1700000000);
  }
  RunResult Tvc(const std::vector<std::string>& args) { return home_.Run(args); }

  TvcHome home_;
};

// Every command, run as a listing, changes nothing anywhere, and says so at its end; then the
// real run does what the listing said: its file log holds the listing's lines, and what
// changed in the trees is what those lines name (no more, no less).
TEST_F(Listing, ChangesNothingAndNamesWhatTheRealRunDoes) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* ini = "";
    bool realRun = true;  // false: the command is a listing by nature (it changes nothing)
  } cases[] = {
      {"noexist_only", {"--cmd=noexist_only", "{src}", "--to={dst}"}},
      {"diff", {"--cmd=diff", "{src}", "--to={dst}"}},
      {"update", {"--cmd=update", "{src}", "--to={dst}"}},
      {"force_copy", {"--cmd=force_copy", "{src}", "--to={dst}"}},
      {"exist_diff", {"--cmd=exist_diff", "{src}", "--to={dst}"}},
      {"exist_update", {"--cmd=exist_update", "{src}", "--to={dst}"}},
      {"diff with filters",
       {"--cmd=diff", "--exclude=*.tmp;deep/", "--min_size=4", "{src}", "--to={dst}"}},
      {"diff with hard links", {"--cmd=diff", "--linkdest", "{src}", "--to={dst}"}},
      {"diff with owners, ACLs and attributes",
       {"--cmd=diff", "--acl", "--stream", "{src}", "--to={dst}"}},
      {"diff into a new destination root", {"--cmd=diff", "{src}", "--to={w}/new/deeper"}},
      {"force_copy of the source directory itself", {"--cmd=force_copy", "{src}", "--to={dst}/"}},
      {"sync with a filter", {"--cmd=sync", "--exclude=*.tmp", "{src}", "--to={dst}"}},
      {"sync_update", {"--cmd=sync_update", "{src}", "--to={dst}"}},
      {"sync, deletion pass first",
       {"--cmd=sync", "--exclude=*.tmp;sub/", "{src}", "--to={dst}"},
       "del_sync=1\r\n"},
      {"move", {"--cmd=move", "{src}", "--to={dst}"}},
      {"move_noexist", {"--cmd=move_noexist", "{src}", "--to={dst}"}},
      {"move of the source directory into a new one", {"--cmd=move", "{src}", "--to={w}/new/"}},
      {"delete", {"--cmd=delete", "{src}"}},
      {"verify", {"--cmd=verify", "{src}", "--to={dst}"}, "", false},
      {"verify_check", {"--cmd=verify_check", "{src}"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeTrees();
    SetIni(c.ini);
    const std::vector<std::string> args = Args(c.args);
    std::vector<std::string> listingArgs = {"--listing"};
    listingArgs.insert(listingArgs.end(), args.begin(), args.end());

    const auto before = Snapshot(Work());
    RunResult listing = Tvc(listingArgs);
    EXPECT_EQ(Snapshot(Work()), before) << listing.out;
    EXPECT_TRUE(Has(listing.out, "---- Listing Done ----") ||
                Has(listing.out, "---- Listing (verify) Done ----"))
        << listing.out;
    if (!c.realRun) continue;
    EXPECT_EQ(listing.status, 0) << listing.out << listing.err;
    EXPECT_TRUE(Has(listing.out, "(Listing only)")) << listing.out;

    const std::string fileLog = home_ / "real.log";
    unlink(fileLog.c_str());
    std::vector<std::string> realArgs = {"--filelog=" + fileLog};
    realArgs.insert(realArgs.end(), args.begin(), args.end());
    RunResult real = Tvc(realArgs);
    EXPECT_EQ(real.status, 0) << real.out << real.err;
    const std::vector<std::string> lines = RecordLines(listing.out);
    EXPECT_FALSE(lines.empty()) << listing.out;
    EXPECT_EQ(lines, RecordLines(ReadFile(fileLog)));

    const std::set<std::string> named = NamedEntries(lines, Work());
    std::set<std::string> changed = ChangedEntries(before, Snapshot(Work()));
    std::erase_if(changed, [&](const std::string& p) {
      return !named.count(p) && !before.count(p) && AboveNamed(p, named);
    });
    EXPECT_EQ(named, changed) << listing.out;
  }
}

// An entry of another kind in the way of a copy (a directory where a file goes, a file where a
// directory goes, found in the destination's listing or, for force_copy, not listed) is the
// same error in a listing as in the real run: the same lines, the same counts, status 255.
TEST_F(Listing, EntryOfAnotherKindInTheWayIsTheSameError) {
  for (const char* cmd : {"--cmd=diff", "--cmd=force_copy", "--cmd=exist_diff"}) {
    SCOPED_TRACE(cmd);
    RemoveTree(Work());
    WriteFile(Work() + "/src/clash", "a file where a directory is");
    WriteFile(Work() + "/src/fd/y", "in a directory where a file is");
    WriteFile(Work() + "/src/ok.txt", "ok");
    WriteFile(Work() + "/dst/clash/in/x", "x");
    WriteFile(Work() + "/dst/fd", "a file");
    WriteFile(Work() + "/dst/ok.txt", "old");
    const auto before = Snapshot(Work());
    RunResult listing = Tvc(Args({"--listing", cmd, "{src}", "--to={dst}"}));
    EXPECT_EQ(Snapshot(Work()), before);
    EXPECT_EQ(listing.status, 255) << listing.out;
    const std::string fileLog = home_ / "real.log";
    unlink(fileLog.c_str());
    RunResult real = Tvc(Args({"--filelog=" + fileLog, cmd, "{src}", "--to={dst}"}));
    EXPECT_EQ(real.status, 255) << real.out;
    EXPECT_EQ(RecordLines(listing.out), RecordLines(ReadFile(fileLog)));
    EXPECT_EQ(listing.err, real.err);
    for (const char* what :
         {"CreateFile(Is a directory21) : ", "CreateDirectory(Not a directory20) : "})
      EXPECT_TRUE(Has(listing.err, what)) << listing.err;
    // The counts: the file in the directory's place, and for force_copy (which did not list
    // the destination) the file below the directory that cannot be made.
    auto counts = [](const std::string& out) {
      size_t at = out.find("Result : (");
      return at == std::string::npos ? std::string() : out.substr(at, out.find(')', at) - at + 1);
    };
    EXPECT_EQ(counts(listing.out), counts(real.out)) << listing.out << real.out;
    EXPECT_TRUE(Has(real.out, std::string("Result : (ErrFiles : ") +
                                  (std::string(cmd) == "--cmd=force_copy" ? "2" : "1") +
                                  " / ErrDirs : 1)"))
        << real.out;
  }
}

// The listing's lines, header and result go to the console and, with --filelog, to the file
// log; the main log gets no record of it (it did no job); --result_json says it was a listing.
// "--dry_run" is the same option.
TEST_F(Listing, LogsAndJsonResultSayItWasAListing) {
  MakeTrees();
  const std::string mainLog = home_ / "main.log", fileLog = home_ / "listing.log";
  const std::string json = home_ / "result.json";
  RunResult r = Tvc(Args({"--dry_run", "--cmd=sync", "--log", "--logfile=" + mainLog,
                          "--filelog=" + fileLog, "--result_json=" + json, "{src}", "--to={dst}"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Exists(mainLog)) << ReadFile(mainLog);
  const std::string log = ReadFile(fileLog);
  EXPECT_TRUE(Has(log, "<Command> Sync (Size/Date) (Listing only)\r\n")) << log;
  EXPECT_TRUE(Has(log, "---- Listing Done ----")) << log;
  EXPECT_EQ(RecordLines(log), RecordLines(r.out));
  // A sync listing counts what it would remove, and names each entry.
  EXPECT_TRUE(Has(r.out,
                  "Would remove from the destination (not in the source): 6 files and 2 "
                  "directories"))
      << r.out;
  for (const char* gone : {"dst_only.txt", "dst_only_dir/b/c", "keep.tmp", "sub/dst_only.txt"})
    EXPECT_TRUE(Has(r.out, "- " + Work() + "/dst/" + gone + "   <")) << gone << "\n" << r.out;
  std::string j = ReadFile(json);
  EXPECT_TRUE(Has(j, "\"listing\": true,")) << j;
  EXPECT_TRUE(Has(j, "\"deleteFiles\": 6,")) << j;

  // The real run: its record in the main log, and a result that is not a listing.
  r = Tvc(Args({"--cmd=sync", "--log", "--logfile=" + mainLog, "--result_json=" + json, "{src}",
                "--to={dst}"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(ReadFile(mainLog), "<Command> Sync (Size/Date)\r\n")) << ReadFile(mainLog);
  j = ReadFile(json);
  EXPECT_TRUE(Has(j, "\"listing\": false,")) << j;
}

// A move listing names every source it would remove, the source directory itself included
// when it goes, and the destination entries it would make.
TEST_F(Listing, MoveNamesEachSourceItWouldRemove) {
  MakeTrees();
  RunResult r = Tvc(Args({"--listing", "--cmd=move", "{src}", "--to={w}/new/"}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string src = Work() + "/src";
  for (const char* gone : {"same.txt", "ro.txt", "sub/deep/leaf.bin", "hard1", "hard2"})
    EXPECT_TRUE(Has(r.out, "- " + src + "/" + gone + "   <")) << gone << "\n" << r.out;
  for (const char* dir : {"sub/deep/", "sub/", "emptydir/", ""})
    EXPECT_TRUE(Has(r.out, "- " + src + "/" + dir + "   <")) << dir << "\n" << r.out;
  EXPECT_TRUE(Has(r.out, "- " + src + "/link ->   <")) << r.out;
  // Within one file system the move renames: the listing says so.
  EXPECT_TRUE(Has(r.out, "+ " + Work() + "/new/src/ (Rename)   <")) << r.out;
  EXPECT_TRUE(Has(r.out, "+ " + Work() + "/new/src/sub/deep/leaf.bin (Rename)   <")) << r.out;
  EXPECT_FALSE(Exists(Work() + "/new"));
}

// Runs tvc as the unprivileged user "nobody", since root passes every permission check.
class ListingAsNobody : public Listing {
 protected:
  void SetUp() override {
    if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs root and setpriv to switch to an unprivileged user";
  }
  void TearDown() override {
    if (Exists(Work() + "/src/locked")) chmod((Work() + "/src/locked").c_str(), 0755);
  }
  RunResult TvcAsNobody(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    return home_.Run(args, {.env = std::move(env),
                            .wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups"}});
  }
  static void GiveToNobody(const std::string& path) {
    for (auto& e : fs::recursive_directory_iterator(path)) lchown(e.path().c_str(), 65534, 65534);
    lchown(path.c_str(), 65534, 65534);
  }
};

// A source directory that cannot be read is reported by a listing as by the real run, on
// standard error and among the lines, and counted the same: the run fails.
TEST_F(ListingAsNobody, UnreadableSourceDirectoryIsReportedAndCounted) {
  for (const char* cmd : {"--cmd=diff", "--cmd=sync", "--cmd=move"}) {
    SCOPED_TRACE(cmd);
    // A move within one file system renames, and whether the system refuses a rename (here:
    // a directory its user may not write) shows only when it is tried; the move takes its copy
    // path here, which meets the directory as the copy commands do.
    std::vector<std::string> env;
    if (std::string(cmd) == "--cmd=move") env.push_back("TVC_MOVE=copy");
    MakeTrees();
    WriteFile(Work() + "/src/locked/secret", "s");
    fs::create_directories(home_.Home());
    GiveToNobody(Work());
    GiveToNobody(home_.Home());
    ASSERT_EQ(chmod((Work() + "/src/locked").c_str(), 0000), 0);
    const std::string error = "Permission denied13) : " + Work() + "/src/locked";
    const auto before = Snapshot(Work());
    RunResult listing = TvcAsNobody(Args({"--listing", cmd, "{src}", "--to={dst}"}), env);
    EXPECT_EQ(Snapshot(Work()), before);
    EXPECT_EQ(listing.status, 255) << listing.out;
    EXPECT_TRUE(Has(listing.err, error)) << listing.err;
    EXPECT_TRUE(Has(listing.out, error)) << listing.out;
    EXPECT_TRUE(Has(listing.out, "Result : (ErrFiles : 0 / ErrDirs : 1)")) << listing.out;

    RunResult real = TvcAsNobody(Args({cmd, "{src}", "--to={dst}"}), env);
    EXPECT_EQ(real.status, 255) << real.out;
    EXPECT_TRUE(Has(real.err, error)) << real.err;
    EXPECT_TRUE(Has(real.out, "Result : (ErrFiles : 0 / ErrDirs : 1)")) << real.out;
    chmod((Work() + "/src/locked").c_str(), 0755);
  }
}

// A listing reads no file contents: it does not wait while other instances hold every run
// slot, where a real job of the same settings waits.
TEST_F(Listing, DoesNotWaitForARunSlot) {
  MakeTrees();
  WriteFile(Work() + "/big/data", std::string(4 << 20, 'x'));
  // Another instance holds the only slot: a suspended job of its own home and the same table.
  TvcHome other;
  std::vector<std::string> shared;
  for (const std::string& e : home_.Env())
    if (e.rfind("TVC_SHM_NAME=", 0) == 0 || e.rfind("XDG_RUNTIME_DIR=", 0) == 0)
      shared.push_back(e);
  pid_t holder = other.Start({"--speed=suspend", Work() + "/big", "--to=" + (other / "copy/")},
                             {.env = shared});
  bool suspended = false;
  for (int i = 0; i < 3000 && !suspended; ++i) {
    suspended = Has(ReadFile(other.ErrPath()), "The job is suspended");
    if (!suspended) usleep(10000);
  }
  ASSERT_TRUE(suspended) << ReadFile(other.ErrPath());
  SetIni("max_runnum=1\r\n");

  RunResult r = home_.RunWithin(60, Args({"--listing", "--cmd=diff", "{src}", "--to={dst}"}));
  EXPECT_FALSE(r.hung) << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Has(r.err, "Waiting")) << r.err;
  EXPECT_TRUE(Has(r.out, "---- Listing Done ----")) << r.out;

  // The same job for real waits for the slot (and is stopped while it waits).
  pid_t waiter = home_.Start(Args({"--cmd=diff", "{src}", "--to={dst}"}));
  bool waiting = false;
  for (int i = 0; i < 3000 && !waiting; ++i) {
    waiting = Has(ReadFile(home_.ErrPath()), "Waiting for other tarvo");
    if (!waiting) usleep(10000);
  }
  EXPECT_TRUE(waiting) << ReadFile(home_.ErrPath());
  kill(waiter, SIGINT);
  home_.Wait(waiter);
  kill(holder, SIGINT);
  other.Wait(holder);
}

}  // namespace
}  // namespace tvc::testing
