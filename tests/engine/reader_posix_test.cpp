// The reader side of the engine on real temporary trees, with a recording consumer in place of
// the writer: it takes requests off the write queue in order, checks their guard words,
// records kinds, names and data, and gives the space back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/tarvo.h"
#include "tests/helpers/end_watcher.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

using tvc::testing::EndWatcher;
using tvc::testing::Pattern;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

struct Recorded {
  uint32_t cmd;
  std::string name;
  std::string data;
  int64_t fileSize;
};

Info BaseInfo(EndWatcher* w, uint64_t flags) {
  Info info;
  info.mode = MODE_COPY;
  info.overWrite = OW_DIFF;
  info.ignoreErr = 3;
  info.flags = flags | WRITE_TRUNCATE;
  info.maxOvlSize = 256 * 1024;
  info.maxOvlNum = 4;
  info.bufSize = 4 << 20;
  info.maxOpenFiles = 16;
  info.maxAttrSize = 16 << 20;
  info.maxDirSize = 16 << 20;
  info.notify = w;
  return info;
}

// Runs the reader over `src` into `dst` and records every request in order.
class ReaderRun {
 public:
  ReaderRun(const std::string& src, const std::string& dst, uint64_t flags, int maxOvlNum = 4) {
    info_ = BaseInfo(&watcher_, flags);
    info_.maxOvlNum = maxOvlNum;
    engine_.SetNoWriterForTest(true);
    registered_ = engine_.RegisterInfo({src}, {dst}, &info_);
  }
  ~ReaderRun() { engine_.End(); }

  // Consumes until REQ_END. `onFile` may act when the first chunk of a file arrives.
  void Consume(const std::function<void(const Recorded&)>& onFirstChunk = {}) {
    ASSERT_TRUE(registered_) << Errors();
    ASSERT_TRUE(engine_.Start(nullptr));
    for (;;) {
      ReqHeader* h = engine_.TestTakeRequest(20000);
      ASSERT_NE(h, nullptr) << "no request within 20 s; errors: " << Errors();
      ASSERT_TRUE(Tarvo::RequestIntact(h)) << "guard words overwritten";
      Recorded r{h->cmd, "", "", 0};
      bool hasStat = h->cmd != REQ_NEW_SOURCE && h->cmd != REQ_MKDIR_BASE &&
                     h->cmd != REQ_DIR_END && h->cmd != REQ_END;
      if (hasStat) {
        r.name = h->stat()->cFileName;
        r.fileSize = h->stat()->fileSize;
      }
      r.data.assign(h->buf, h->readSize);
      bool first = h->cmd == REQ_FILE;
      log.push_back(r);
      engine_.TestReleaseRequest(h);
      if (first && onFirstChunk) onFirstChunk(r);
      if (r.cmd == REQ_END) break;
    }
    for (int i = 0; i < 2000 && !watcher_.ended; ++i) usleep(10000);
    EXPECT_TRUE(watcher_.ended);
  }

  // The bytes of every file as the consumer received them, by name.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out;
    std::string cur;
    for (const auto& r : log) {
      if (r.cmd == REQ_FILE) cur = r.name, out[cur] = r.data;
      if (r.cmd == REQ_FILE_CONT) out[cur] += r.data;
    }
    return out;
  }

  std::string Errors() const {
    std::string e;
    engine_.CopyErrorText(0, &e);
    return e;
  }

  Tarvo engine_;
  Info info_;
  EndWatcher watcher_;
  bool registered_ = false;
  std::vector<Recorded> log;
};

std::string Kinds(const std::vector<Recorded>& log) {
  std::string s;
  for (const auto& r : log) {
    if (!s.empty()) s += ' ';
    s += ReqCmdName(r.cmd);
    if (!r.name.empty()) s += ":" + r.name;
  }
  return s;
}

// Directories are announced outermost first, only when something goes into them, and every
// level is closed by REQ_DIR_END.
TEST(Reader, RequestSequenceOfASmallTree) {
  TempDir t;
  WriteFile(t / "src/a.txt", "aaa");
  WriteFile(t / "src/d1/d2/b.txt", "bb");
  ASSERT_EQ(mkdir((t / "src/empty").c_str(), 0755), 0);
  ReaderRun run(t / "src", t / "dst", FIX_DIFFDISK);
  run.Consume();
  EXPECT_EQ(Kinds(run.log),
            "NEW_SOURCE MKDIR_BASE FILE:a.txt "
            "DIR_NEW:d1 DIR_NEW:d2 FILE:b.txt DIR_END DIR_END "
            "DIR_NEW:empty DIR_END END")
      << run.Errors();
}

// With a trailing separator on the destination the source directory itself is copied.
TEST(Reader, TrailingSeparatorCopiesTheDirectoryItself) {
  TempDir t;
  WriteFile(t / "src/a.txt", "x");
  ReaderRun run(t / "src", t.path() + "/dst/", FIX_DIFFDISK);
  run.Consume();
  EXPECT_EQ(Kinds(run.log), "NEW_SOURCE MKDIR_BASE DIR_NEW:src FILE:a.txt DIR_END END");
}

// File bytes arrive intact at the sizes where alignment and chunking change, including a file
// larger than the whole ring (many continuation requests).
TEST(Reader, FileBytesArriveIntact) {
  TempDir t;
  const size_t sizes[] = {0, 1, 4095, 4096, 4097, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 9 << 20};
  std::map<std::string, std::string> expect;
  int i = 0;
  for (size_t n : sizes) {
    std::string name = "f" + std::to_string(n);
    expect[name] = Pattern(n, i++);
    WriteFile(t / ("src/" + name), expect[name]);
  }
  for (uint64_t disk : {uint64_t{FIX_DIFFDISK}, uint64_t{FIX_SAMEDISK}}) {
    ReaderRun run(t / "src", t / "dst", disk);
    run.Consume();
    auto got = run.Files();
    ASSERT_EQ(got.size(), expect.size()) << run.Errors();
    for (const auto& [name, data] : expect) {
      ASSERT_EQ(got[name].size(), data.size()) << name;
      EXPECT_TRUE(got[name] == data) << name << " differs";
    }
    int conts = 0;
    for (const auto& r : run.log) conts += r.cmd == REQ_FILE_CONT;
    EXPECT_GT(conts, 9) << "the 9 MiB file passes a 4 MiB ring in many pieces";
  }
}

// On one disk the reader fills the ring before the consumer gets anything: by the time the
// first request can be taken of a small job, the whole job is queued.
TEST(Reader, SameDiskHandsOverInOnePiece) {
  TempDir t;
  for (int i = 0; i < 5; ++i) WriteFile(t / ("src/f" + std::to_string(i)), Pattern(1000, i));
  ReaderRun run(t / "src", t / "dst", FIX_SAMEDISK);
  ASSERT_TRUE(run.registered_);
  ASSERT_TRUE(run.engine_.Start(nullptr));
  ReqHeader* first = run.engine_.TestTakeRequest(20000);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->cmd, REQ_NEW_SOURCE);
  EXPECT_EQ(run.engine_.TestQueuedCount(), 7) << "MKDIR_BASE, 5 files and END wait behind it";
  run.engine_.TestReleaseRequest(first);
}

// A file that grows while it is read is discarded with REQ_FILE_ABORT and counted as an error.
TEST(Reader, FileGrownWhileReadIsAborted) {
  TempDir t;
  std::string big = Pattern(9 << 20, 7);
  WriteFile(t / "src/grow.bin", big);
  WriteFile(t / "src/z.txt", "after");
  ReaderRun run(t / "src", t / "dst", FIX_DIFFDISK);
  run.Consume([&](const Recorded& r) {
    if (r.name == "grow.bin") {
      std::ofstream out(t / "src/grow.bin", std::ios::app | std::ios::binary);
      out << std::string(100000, 'g');
    }
  });
  bool aborted = false;
  for (const auto& r : run.log) aborted |= r.cmd == REQ_FILE_ABORT && r.name == "grow.bin";
  EXPECT_TRUE(aborted) << Kinds(run.log);
  EXPECT_NE(run.Errors().find("ReadFile(file is modified) : "), std::string::npos) << run.Errors();
  EXPECT_EQ(run.Files()["z.txt"], "after");
  TransInfo ti;
  run.engine_.GetTransInfo(&ti, false);
  EXPECT_EQ(ti.total.rErrFiles, 1);
}

// Aborting in the middle of a file ends every thread; End returns and nothing runs any more.
TEST(Reader, AbortMidFileEndsThreads) {
  TempDir t;
  WriteFile(t / "src/big.bin", Pattern(9 << 20, 3));
  ReaderRun run(t / "src", t / "dst", FIX_DIFFDISK);
  ASSERT_TRUE(run.engine_.Start(nullptr));
  ReqHeader* h;
  while ((h = run.engine_.TestTakeRequest(20000)) != nullptr && h->cmd != REQ_FILE)
    run.engine_.TestReleaseRequest(h);
  ASSERT_NE(h, nullptr);
  run.engine_.Aborting(false);
  EXPECT_TRUE(run.engine_.End());
  EXPECT_FALSE(run.engine_.IsStarting());
  EXPECT_NE(run.Errors().find(" Aborted by User"), std::string::npos);
}

// An unreadable source file is counted as a read error, reported, and the rest goes on.
TEST(Reader, MissingSourceIsReported) {
  TempDir t;
  ReaderRun run(t / "nope", t / "dst", FIX_DIFFDISK);
  run.Consume();
  EXPECT_NE(run.Errors().find("FindFirstFileEx(No such file or directory2) : "), std::string::npos)
      << run.Errors();
}

// Copying a directory onto itself under another spelling is refused by file identity.
TEST(Reader, SameDirectoryUnderAnotherSpellingIsRefused) {
  TempDir t;
  WriteFile(t / "src/a.txt", "keep me");
  ASSERT_EQ(symlink((t / "src").c_str(), (t / "alias").c_str()), 0);
  EndWatcher w;
  Info info = BaseInfo(&w, 0);
  Tarvo engine;
  EXPECT_FALSE(engine.RegisterInfo({t / "src"}, {t / "alias"}, &info));
  std::string e;
  engine.CopyErrorText(0, &e);
  EXPECT_NE(e.find("Source and DestDir are identical."), std::string::npos) << e;
  Info info2 = BaseInfo(&w, 0);
  EXPECT_FALSE(engine.RegisterInfo({t / "src/../src"}, {t / "src"}, &info2));
}

// A destination inside the source is not listed as part of the source (src/sub/src is the
// copy being filled; src/sub itself is ordinary source content).
TEST(Reader, DestinationInsideSourceIsSkipped) {
  TempDir t;
  WriteFile(t / "src/a.txt", "x");
  WriteFile(t / "src/sub/b.txt", "y");
  ReaderRun run(t / "src", t.path() + "/src/sub/", FIX_DIFFDISK);
  ASSERT_EQ(mkdir((t / "src/sub/src").c_str(), 0755), 0);  // as if a first run made it
  run.Consume();
  EXPECT_EQ(Kinds(run.log),
            "NEW_SOURCE MKDIR_BASE DIR_EXIST:src FILE:a.txt DIR_NEW:sub FILE:b.txt DIR_END "
            "DIR_END END");
}

// The main buffer check: too small for two rounds of overlapped I/O, or above 1 GiB.
TEST(RegisterInfo, MainBufferLimits) {
  TempDir t;
  WriteFile(t / "src/a", "x");
  EndWatcher w;
  struct Case {
    uint32_t bufSize;
    bool ok;
  } cases[] = {{4 << 20, true}, {(2 << 20) + 1, false}, {0x40000000, true}, {0x40000001, false}};
  for (const auto& c : cases) {
    Info info = BaseInfo(&w, 0);
    info.maxOvlNum = 8;
    info.maxOvlSize = 256 * 1024;  // needs ceil(2 * 272 KiB * 8 / 1 MiB) = 5 MiB
    info.bufSize = c.bufSize == (4u << 20) ? 5u << 20 : c.bufSize;
    Tarvo engine;
    EXPECT_EQ(engine.RegisterInfo({t / "src"}, {t / "dst"}, &info), c.ok) << c.bufSize;
    std::string e;
    engine.CopyErrorText(0, &e);
    if (!c.ok) {
      EXPECT_NE(e.find("need 5MB or over"), std::string::npos) << e;
    }
  }
}

}  // namespace
}  // namespace tvc
