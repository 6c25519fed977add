// What a copy does with entries planted in the destination where it is to write: links to
// files or directories outside the tree, dangling links, a link to the source file itself,
// FIFOs and sockets. Whatever the command, nothing outside the destination is written or
// created, the source stays as it is, a regular file (or directory) of the copy takes the
// entry's place, and the job ends: a run still going after the time limit fails its case.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTimeLimitSec = 20;
constexpr time_t kOutsideTime = 1500000000;

enum class Kind {
  kLinkOutside,
  kDanglingLink,
  kLinkToSource,
  kDirLinkOutside,
  kFifo,
  kSocket,
  kDevice
};

struct KindRow {
  Kind kind;
  const char* name;
};

const KindRow kKinds[] = {
    {Kind::kLinkOutside, "link to a file outside"},
    {Kind::kDanglingLink, "dangling link"},
    {Kind::kLinkToSource, "link to the source file"},
    {Kind::kDirLinkOutside, "directory link to outside"},
    {Kind::kFifo, "FIFO"},
    {Kind::kSocket, "socket"},
    {Kind::kDevice, "character device (/dev/null's numbers; needs root)"},
};

// A Unix socket bound at `path` (the socket itself is closed again; its entry stays).
bool MakeSocket(const std::string& path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return false;
  path.copy(a.sun_path, path.size());
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

time_t Mtime(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// One case: src/{f, sub/g}, outside/{victim, dir/}, and in dst the planted entry of `kind`
// (named f, or sub for the directory link).
class DstSafety : public ::testing::Test {
 protected:
  void Plant(const std::string& root, Kind kind) {
    WriteFile(root + "/src/f", "source f");
    WriteFile(root + "/src/sub/g", "source g");
    WriteFile(root + "/outside/victim", "outside victim");
    fs::create_directories(root + "/outside/dir");
    struct timespec ts[2] = {{kOutsideTime, 0}, {kOutsideTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/outside/victim").c_str(), ts, 0), 0);
    fs::create_directories(root + "/dst");
    std::string f = root + "/dst/f";
    switch (kind) {
      case Kind::kLinkOutside:
        ASSERT_EQ(symlink((root + "/outside/victim").c_str(), f.c_str()), 0);
        break;
      case Kind::kDanglingLink:
        ASSERT_EQ(symlink((root + "/outside/created").c_str(), f.c_str()), 0);
        break;
      case Kind::kLinkToSource:
        ASSERT_EQ(symlink((root + "/src/f").c_str(), f.c_str()), 0);
        break;
      case Kind::kDirLinkOutside:
        ASSERT_EQ(symlink((root + "/outside/dir").c_str(), (root + "/dst/sub").c_str()), 0);
        break;
      case Kind::kFifo:
        ASSERT_EQ(mkfifo(f.c_str(), 0644), 0);
        break;
      case Kind::kSocket:
        ASSERT_TRUE(MakeSocket(f));
        break;
      case Kind::kDevice:
        // Only root may make a device node; the row is then left out (see the caller).
        if (mknod(f.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) planted_ = false;
        break;
    }
  }

  // Nothing outside was touched and the source is whole.
  void ExpectOutsideAndSourceIntact(const std::string& root) {
    EXPECT_EQ(ReadFile(root + "/outside/victim"), "outside victim");
    EXPECT_EQ(Mtime(root + "/outside/victim"), kOutsideTime);
    EXPECT_FALSE(fs::exists(root + "/outside/created")) << "a dangling link was followed";
    EXPECT_TRUE(fs::is_empty(root + "/outside/dir")) << "written through a directory link";
    EXPECT_EQ(ReadFile(root + "/src/f"), "source f");
    EXPECT_EQ(ReadFile(root + "/src/sub/g"), "source g");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root + "/src/f")));
  }

  TvcHome home_;
  bool planted_ = true;
};

// Every copy command against every kind of planted entry.
TEST_F(DstSafety, PlantedEntriesAreReplacedNeverFollowed) {
  struct CommandRow {
    const char* cmd;
    bool existOnly;  // copies only onto entries that exist at the destination
  } commands[] = {
      {"diff", false},         {"update", false},    {"force_copy", false},
      {"noexist_only", false}, {"exist_diff", true},
  };
  int n = 0;
  for (const auto& c : commands) {
    for (const auto& k : kKinds) {
      SCOPED_TRACE(std::string(c.cmd) + " / " + k.name);
      std::string root = home_ / ("c" + std::to_string(n++));
      planted_ = true;
      Plant(root, k.kind);
      if (!planted_) {
        std::printf("skipped: %s cannot be made here\n", k.name);
        continue;
      }
      RunResult r = home_.RunWithin(
          kTimeLimitSec, {"--cmd=" + std::string(c.cmd), root + "/src", "--to=" + root + "/dst"});
      ASSERT_FALSE(r.hung) << "the job did not end within " << kTimeLimitSec << " s";
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      ExpectOutsideAndSourceIntact(root);
      std::string f = root + "/dst/f", sub = root + "/dst/sub";
      if (k.kind == Kind::kDirLinkOutside) {
        // The directory link gives way to a real directory; an exist-only copy has nothing
        // that exists below it and leaves it as it is.
        if (c.existOnly) {
          EXPECT_TRUE(fs::is_symlink(sub));
        } else {
          EXPECT_TRUE(fs::is_directory(fs::symlink_status(sub)));
          EXPECT_EQ(ReadFile(sub + "/g"), "source g");
        }
        continue;
      }
      // The planted entry gave way to a regular file with the source's content.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f)));
      EXPECT_EQ(ReadFile(f), "source f");
    }
  }
}

// Under a link to a directory outside, the directory of the copy gets its own contents only:
// a second run (which lists the now real directory) rewrites nothing.
TEST_F(DstSafety, ReplacedDirectoryLinkIsARealDirectoryOnTheNextRun) {
  std::string root = home_ / "t";
  Plant(root, Kind::kDirLinkOutside);
  for (int run = 0; run < 2; ++run) {
    RunResult r =
        home_.RunWithin(kTimeLimitSec, {"--cmd=diff", root + "/src", "--to=" + root + "/dst"});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (run == 1) {
      EXPECT_NE(r.out.find("TotalFiles = 0 (0)"), std::string::npos) << r.out;
    }
  }
  ExpectOutsideAndSourceIntact(root);
  EXPECT_EQ(ReadFile(root + "/dst/sub/g"), "source g");
}

// A link in the destination that holds the name of the copied directory and points at the
// source itself: it gives way to a real directory like any other destination link, the copy
// (or move) is made there, and the job never ends as a silent no-op.
TEST_F(DstSafety, LinkToTheSourceDirectoryGivesWayToTheCopy) {
  for (const char* cmd : {"force_copy", "diff", "move"}) {
    SCOPED_TRACE(cmd);
    std::string root = home_ / (std::string("l-") + cmd);
    WriteFile(root + "/src/f", "source f");
    WriteFile(root + "/src/sub/g", "source g");
    fs::create_directories(root + "/dst");
    ASSERT_EQ(symlink((root + "/src").c_str(), (root + "/dst/src").c_str()), 0);
    RunResult r = home_.RunWithin(
        kTimeLimitSec, {"--cmd=" + std::string(cmd), root + "/src", "--to=" + root + "/dst/"});
    ASSERT_FALSE(r.hung) << "the job did not end within " << kTimeLimitSec << " s";
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("TotalFiles = 2 "), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root + "/dst/src")));
    EXPECT_EQ(ReadFile(root + "/dst/src/f"), "source f");
    EXPECT_EQ(ReadFile(root + "/dst/src/sub/g"), "source g");
    if (std::string(cmd) == "move") {
      EXPECT_FALSE(fs::exists(root + "/src"));
    } else {
      EXPECT_EQ(ReadFile(root + "/src/f"), "source f");
      EXPECT_EQ(ReadFile(root + "/src/sub/g"), "source g");
    }
  }
}

// A move into the source's own subtree is refused however the destination is spelled: through
// a link to the source, through "..", or directly; nothing is moved or removed.
TEST_F(DstSafety, MoveIntoItselfIsRefusedWhateverTheSpelling) {
  struct Case {
    const char* what;
    const char* to;  // below the case's root
  } cases[] = {
      {"a link to the source", "/lnk/x"},
      {"a link to the source, the directory itself", "/lnk/"},
      {"a path through ..", "/other/../src/x/"},
      {"a subdirectory", "/src/sub/x"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string root = home_ / ("m" + std::to_string(n++));
    WriteFile(root + "/src/f", "source f");
    WriteFile(root + "/src/sub/g", "source g");
    fs::create_directories(root + "/other");
    ASSERT_EQ(symlink((root + "/src").c_str(), (root + "/lnk").c_str()), 0);
    RunResult r =
        home_.RunWithin(kTimeLimitSec, {"--cmd=move", root + "/src", "--to=" + root + c.to});
    ASSERT_FALSE(r.hung) << "the job did not end within " << kTimeLimitSec << " s";
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Can not move parent directory to child directory"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(ReadFile(root + "/src/f"), "source f");
    EXPECT_EQ(ReadFile(root + "/src/sub/g"), "source g");
    EXPECT_FALSE(fs::exists(root + "/src/x"));
    EXPECT_FALSE(fs::exists(root + "/src/src"));
  }
}

}  // namespace
}  // namespace tvc::testing
