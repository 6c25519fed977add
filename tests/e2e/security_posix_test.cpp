// The real tvc binary run as root and as an unprivileged user on trees and directories that
// other users control: set-id bits reach a copy only with the owner they belong to; the files
// the program writes for itself (logs, the log's lock file, the JSON result) are never written
// through a link, a hard link, a FIFO or another user's file planted at their names; no file
// name adds a line of its own to a log or the console; another user cannot stall a job through
// the run table; a source list that never ends is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/mount_util.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 1234;  // a user who is neither root nor the unprivileged runner
constexpr gid_t kOtherGroup = 2345;

// Who runs tvc: root itself, or nobody through setpriv.
struct Runner {
  const char* name;
  uid_t uid;
  std::vector<std::string> wrapper;
};
const Runner kRoot{"root", 0, {}};
const Runner kNobody{
    "nobody", kNobodyUid, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}};

struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

class Security : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root (foreign owners, set-id bits, setpriv)";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
  }

  // A work directory and a fresh home for the program (no state left by another runner), both
  // the runner's; returns the work path.
  std::string WorkFor(const Runner& who, const std::string& name) {
    std::string work = home_ / name;
    fs::create_directories(work);
    fs::remove_all(home_.Home());
    fs::create_directories(home_.Home());
    for (const std::string& p : {work, home_.Home()})
      EXPECT_EQ(chown(p.c_str(), who.uid, who.uid), 0) << p;
    return work;
  }

  RunResult Run(const Runner& who, const std::vector<std::string>& args) {
    // A run that would block (on a FIFO, say) fails the test instead of hanging it.
    return home_.RunWithin(60, args, {.wrapper = who.wrapper});
  }

  TvcHome home_;
};

// Set-id files and directories of another user, and of the runner itself, copied with and
// without --acl by root and by nobody: the set-uid (set-gid) bit reaches the copy only when
// the copy belongs to the source's owner (group); every other bit is copied, and a withheld
// bit is named in the file log and counted.
TEST_F(Security, SetIdBitsOnlyWithTheirOwner) {
  struct Entry {
    const char* name;
    bool dir;
    bool runnersOwn;  // owned by the runner (uid and gid), else by kOther:kOtherGroup
    mode_t mode;
  };
  const Entry entries[] = {
      {"suid-other", false, false, 06755},
      {"sgid-dir-other", true, false, 02777},
      {"sticky-dir-other", true, false, 01777},
      {"suid-own", false, true, 04755},
  };
  struct Row {
    const Runner* who;
    bool acl;
  };
  const Row rows[] = {{&kRoot, false}, {&kRoot, true}, {&kNobody, false}, {&kNobody, true}};
  int n = 0;
  for (const Row& row : rows) {
    std::string label = std::string(row.who->name) + (row.acl ? " --acl" : "");
    std::string work = WorkFor(*row.who, "w" + std::to_string(++n));
    std::string src = work + "/src", dst = work + "/dst";
    fs::create_directories(src);
    for (const Entry& e : entries) {
      std::string p = src + "/" + e.name;
      if (e.dir)
        fs::create_directories(p);
      else
        WriteFile(p, "program");
      uid_t uid = e.runnersOwn ? row.who->uid : kOther;
      gid_t gid = e.runnersOwn ? row.who->uid : kOtherGroup;
      ASSERT_EQ(chown(p.c_str(), uid, gid), 0);
      ASSERT_EQ(chmod(p.c_str(), e.mode), 0);  // after chown, which clears set-id bits
    }
    ASSERT_EQ(chown(src.c_str(), row.who->uid, row.who->uid), 0);
    ASSERT_EQ(chmod(src.c_str(), 0755), 0);
    std::vector<std::string> args = {"--cmd=diff", "--filelog"};
    if (row.acl) args.push_back("--acl");
    args.insert(args.end(), {src, "--to=" + dst});
    RunResult r = Run(*row.who, args);
    ASSERT_EQ(r.status, 0) << label << "\n" << r.out << r.err;
    // Root with --acl gives every copy its source's owner; everything else belongs to the runner.
    const bool ownersCopied = row.acl && row.who->uid == 0;
    int withheld = 0, records = 0;
    for (const Entry& e : entries) {
      // An unprivileged --acl copy also loses the owner of each foreign entry.
      if (!e.runnersOwn && row.acl && row.who->uid != 0) ++records;
      struct stat s = Lstat(src + "/" + e.name), d = Lstat(dst + "/" + e.name);
      mode_t want = e.mode;
      if (!ownersCopied && !e.runnersOwn) want &= ~mode_t{06000};
      if (want != e.mode) ++withheld;
      if (want != e.mode && !(row.acl && row.who->uid != 0)) ++records;
      EXPECT_EQ(d.st_mode & 07777, want) << label << " " << e.name;
      EXPECT_EQ(d.st_uid, ownersCopied ? s.st_uid : row.who->uid) << label << " " << e.name;
      EXPECT_EQ(d.st_gid, ownersCopied ? s.st_gid : row.who->uid) << label << " " << e.name;
    }
    std::string log;
    for (auto& f : fs::directory_iterator(home_.StateDir() + "/Log")) log += ReadFile(f.path());
    EXPECT_NE(r.out.find("NotPreserved = " + std::to_string(records)), std::string::npos)
        << label << "\n"
        << r.out;
    const std::string record =
        row.acl ? "Set-id and sticky bits not preserved" : "Set-id bits not preserved";
    size_t found = 0;
    for (size_t at = log.find(record); at != std::string::npos; at = log.find(record, at + 1))
      ++found;
    EXPECT_EQ(found, static_cast<size_t>(withheld)) << label << "\n" << log;
    fs::remove_all(home_.StateDir() + "/Log");
  }
}

// What may be planted at the name of a file the program writes for itself.
enum class Plant { kLink, kDanglingLink, kHardLink, kFifo, kOthersFile };
struct PlantRow {
  const char* what;
  Plant plant;
};
constexpr PlantRow kPlants[] = {
    {"link", Plant::kLink},
    {"dangling link", Plant::kDanglingLink},
    {"hard link", Plant::kHardLink},
    {"FIFO", Plant::kFifo},
    {"another user's file", Plant::kOthersFile},
};

// Which of the program's files, and how a run that meets a planted one ends.
enum class Own { kMainLog, kFileLog, kLogLock, kResultJson };
struct OwnRow {
  const char* what;
  Own own;
};
constexpr OwnRow kOwnFiles[] = {
    {"--logfile", Own::kMainLog},
    {"--filelog", Own::kFileLog},
    {"lock beside the log", Own::kLogLock},
    {"--result_json", Own::kResultJson},
};

// Each kind of file the program writes, with each kind of entry planted at its name in a
// directory the planter controls, for root and for nobody: nothing is ever written through it
// (the link's target and the hard link's other name keep their bytes, a dangling link's target
// is not created), the run never blocks, and a log the command line asked for ends the run with
// a message that says why.
TEST_F(Security, PlantedEntriesAreNeverWrittenThrough) {
  const std::string kTargetText = "precious\n";
  int n = 0;
  for (const Runner* who : {&kRoot, &kNobody}) {
    for (const OwnRow& own : kOwnFiles) {
      for (const PlantRow& plant : kPlants) {
        std::string label = std::string(who->name) + ", " + own.what + ", " + plant.what;
        std::string work = WorkFor(*who, "p" + std::to_string(++n));
        std::string src = work + "/src", dst = work + "/dst";
        WriteFile(src + "/a", "a");
        ASSERT_EQ(chown(src.c_str(), who->uid, who->uid), 0);
        ASSERT_EQ(chown((src + "/a").c_str(), who->uid, who->uid), 0);
        // The target is the runner's own, so that only the kind of entry can refuse it.
        std::string target = work + "/target", gone = work + "/gone";
        WriteFile(target, kTargetText);
        ASSERT_EQ(chown(target.c_str(), who->uid, who->uid), 0);
        std::string log = work + "/main.log", fileLog = work + "/files.log",
                    json = work + "/result.json";
        std::string name = own.own == Own::kMainLog   ? log
                           : own.own == Own::kFileLog ? fileLog
                           : own.own == Own::kLogLock ? log + ".lock"
                                                      : json;
        switch (plant.plant) {
          case Plant::kLink:
            ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
            break;
          case Plant::kDanglingLink:
            ASSERT_EQ(symlink(gone.c_str(), name.c_str()), 0);
            break;
          case Plant::kHardLink:
            ASSERT_EQ(link(target.c_str(), name.c_str()), 0);
            break;
          case Plant::kFifo:  // the runner's own, so that only its kind can refuse it
            ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
            ASSERT_EQ(chown(name.c_str(), who->uid, who->uid), 0);
            break;
          case Plant::kOthersFile:
            WriteFile(name, kTargetText);
            ASSERT_EQ(chown(name.c_str(), kOther, kOtherGroup), 0);
            ASSERT_EQ(chmod(name.c_str(), 0666), 0);
            break;
        }
        std::vector<std::string> args = {"--cmd=diff", "--logfile=" + log};
        if (own.own == Own::kFileLog) args.push_back("--filelog=" + fileLog);
        if (own.own == Own::kResultJson) args.push_back("--result_json=" + json);
        args.insert(args.end(), {src, "--to=" + dst + "/"});
        RunResult r = Run(*who, args);
        ASSERT_FALSE(r.hung) << label;
        EXPECT_EQ(ReadFile(target), kTargetText) << label;
        EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << label;
        if (plant.plant == Plant::kOthersFile && own.own != Own::kResultJson) {
          EXPECT_EQ(ReadFile(name), kTargetText) << label;
        }
        EXPECT_EQ(ReadFile(dst + "/src/a"), "a") << label << "\n" << r.out << r.err;
        const std::string why = "Not a plain file of this user";
        switch (own.own) {
          case Own::kMainLog:
          case Own::kFileLog:
            EXPECT_EQ(r.status, 255) << label << "\n" << r.out << r.err;
            EXPECT_NE((r.out + r.err).find(why), std::string::npos) << label << "\n"
                                                                    << r.out << r.err;
            break;
          case Own::kLogLock:
            // The log itself is fine: its block is written without the lock.
            EXPECT_EQ(r.status, 0) << label << "\n" << r.out << r.err;
            EXPECT_NE(ReadFile(log).find("No Errors"), std::string::npos) << label;
            break;
          case Own::kResultJson: {
            // The result replaces the name (never writing through it, never taking over the
            // mode of a file with further names), readable by its owner only.
            struct stat st {};
            ASSERT_EQ(lstat(json.c_str(), &st), 0) << label;
            if (S_ISREG(st.st_mode) && st.st_uid == who->uid) {
              EXPECT_EQ(st.st_mode & 0777, 0600u) << label;
              EXPECT_EQ(st.st_nlink, 1u) << label;
              EXPECT_NE(ReadFile(json).find("\"exitStatus\""), std::string::npos) << label;
            }
            break;
          }
        }
      }
    }
  }
}

// The text with its line ends (CR LF in logs, LF on the console) taken out: what is left must
// hold no control byte at all.
std::string ControlBytesIn(std::string text) {
  std::string found;
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n' || (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) continue;
    if (b < 0x20 || b == 0x7f)
      found += "\\x" + std::to_string(b) + " at " + std::to_string(i) + "; ";
  }
  return found;
}

// Names holding every control byte a name can hold, under a source whose own name has one,
// copied by nobody while each file is unreadable (so that each is named in the error text as
// well as in the file log): both logs and the console show every name escaped (\xHH) and
// never a line a name made; the JSON result keeps the source path exact.
TEST_F(Security, ControlBytesInNamesAreEscaped) {
  std::string work = WorkFor(kNobody, "names");
  std::string src = work + "/s\x1b[2Jrc", dst = work + "/dst";
  std::vector<std::string> names = {"a\nINJECTED\nb"};
  for (int b = 1; b < 0x20; ++b) names.push_back("n" + std::string(1, static_cast<char>(b)) + "x");
  names.push_back("n\x7fx");
  for (const std::string& n : names) {
    WriteFile(src + "/" + n, "secret");
    ASSERT_EQ(chmod((src + "/" + n).c_str(), 0), 0);  // root's, unreadable for nobody
  }
  ASSERT_EQ(chmod(src.c_str(), 0755), 0);
  std::string mainLog = work + "/main.log", fileLog = work + "/files.log",
              json = work + "/result.json";
  RunResult r = Run(kNobody, {"--cmd=diff", "--logfile=" + mainLog, "--filelog=" + fileLog,
                              "--result_json=" + json, src, "--to=" + dst + "/"});
  ASSERT_FALSE(r.hung);
  EXPECT_NE(r.status, 0) << r.out << r.err;
  std::string logs[] = {ReadFile(mainLog), ReadFile(fileLog), r.out + r.err};
  const char* what[] = {"main log", "file log", "console"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ControlBytesIn(logs[i]), "") << what[i] << "\n" << logs[i];
    EXPECT_EQ(logs[i].find("\nINJECTED"), std::string::npos) << what[i];
    EXPECT_NE(logs[i].find("/a\\x0AINJECTED\\x0Ab"), std::string::npos) << what[i] << "\n"
                                                                        << logs[i];
    EXPECT_NE(logs[i].find("/s\\x1B[2Jrc"), std::string::npos) << what[i];
    for (const char* esc : {"/n\\x01x", "/n\\x09x", "/n\\x0Dx", "/n\\x1Bx", "/n\\x1Fx", "/n\\x7Fx"})
      EXPECT_NE(logs[i].find(esc), std::string::npos) << what[i] << " " << esc;
  }
  nlohmann::json j = nlohmann::json::parse(ReadFile(json));
  EXPECT_EQ(j["sources"], nlohmann::json({src}));
  EXPECT_EQ(j["destination"], dst + "/");
}

// The value of `name` in the environment a run gets.
std::string EnvValue(const TvcHome& home, const std::string& name) {
  for (const std::string& e : home.Env())
    if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
  return "";
}

// The run table's name taken by another user first (the shared block, or its lock file planted
// as a link or as that user's file): the job neither waits for ever nor uses the foreign table;
// it says why and runs.
TEST_F(Security, RunTableTakenByAnotherUserIsNotWaitedFor) {
  enum class Taken { kBlock, kLockLink, kLockOfOther };
  struct {
    const char* what;
    Taken taken;
  } rows[] = {{"shared block", Taken::kBlock},
              {"lock file as a link", Taken::kLockLink},
              {"lock file of another user", Taken::kLockOfOther}};
  std::string shm = EnvValue(home_, "TVC_SHM_NAME");
  std::string lockDir = EnvValue(home_, "XDG_RUNTIME_DIR") + "/tvc" + shm;
  ASSERT_FALSE(shm.empty());
  int n = 0;
  for (const auto& row : rows) {
    shm_unlink(shm.c_str());
    fs::remove_all(lockDir);
    fs::create_directories(lockDir);
    std::string lock = lockDir + "/TarvoInfoMutex", target = home_ / "lock-target";
    WriteFile(target, "kept");
    switch (row.taken) {
      case Taken::kBlock: {
        int fd = shm_open(shm.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 100), 0);
        ASSERT_EQ(fchown(fd, kOther, kOtherGroup), 0);
        close(fd);
        break;
      }
      case Taken::kLockLink:
        ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
        break;
      case Taken::kLockOfOther:
        WriteFile(lock, "");
        ASSERT_EQ(chown(lock.c_str(), kOther, kOtherGroup), 0);
        break;
    }
    std::string src = home_ / ("t" + std::to_string(++n)), dst = src + "-copy";
    WriteFile(src + "/f", "f");
    RunResult r = home_.RunWithin(60, {"--cmd=diff", src, "--to=" + dst + "/"});
    ASSERT_FALSE(r.hung) << row.what << ": the job waited for a table it can never use";
    EXPECT_EQ(r.status, 0) << row.what << "\n" << r.out << r.err;
    EXPECT_EQ(ReadFile(dst + "/" + fs::path(src).filename().string() + "/f"), "f") << row.what;
    EXPECT_NE((r.out + r.err).find("The table of running instances cannot be used ("),
              std::string::npos)
        << row.what << "\n"
        << r.out << r.err;
    EXPECT_EQ(ReadFile(target), "kept") << row.what;
  }
  shm_unlink(shm.c_str());
}

// A source list that never ends (a device), or that nobody writes (a FIFO), or that is far too
// large, is refused with a message before the job, instead of filling the memory or waiting.
TEST_F(Security, EndlessSourceListIsRefused) {
  std::string fifo = home_ / "list.fifo", big = home_ / "big.lst";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    std::ofstream out(big);
    std::string line(1023, 'x');
    for (int i = 0; i < 65 * 1024 + 1; ++i) out << line << '\n';
  }
  for (const std::string& list : {std::string("/dev/zero"), fifo, big}) {
    RunResult r =
        home_.RunWithin(60, {"--cmd=diff", "--srcfile=" + list, "--to=" + (home_ / "d/")});
    ASSERT_FALSE(r.hung) << list;
    EXPECT_EQ(r.status, 255) << list << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Can't open: " + list), std::string::npos) << list << "\n"
                                                                              << r.out << r.err;
    EXPECT_FALSE(fs::exists(home_ / "d")) << list;
  }
}

}  // namespace
}  // namespace tvc::testing
