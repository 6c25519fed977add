// TestThread: the test write mode, which measures how fast the destination writes and reads.
// It takes the reader's place: the write test makes up directories and files (engine/
// test_plan.h) and sends them through the ring exactly as the reader sends a copy, so the
// normal writer creates and writes them with the same direct, asynchronous I/O as a copy; the
// read test reads back the files of an earlier write test with the reader's kind of direct,
// overlapped reads, into the main buffer, and counts the bytes.
//
// A write test that does not complete (an error, a full disk, an abort) leaves no half-made tree
// behind: once the writer has ended, the files and directories it sent are removed again (only
// those names; a directory that holds anything else stays). With TEST_DELETE_ON_CLOSE nothing
// is left in any case.
//
// Threads: Register, StartJob and EndJob run on the controller's thread while no job runs;
// Run is the body of the test thread (started by Tarvo::Start in the reader's place) and
// Finish runs on it after the writer thread ended. The writer reads fixedBuf() and
// deleteOnClose(), which are fixed before the threads start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_stat.h"
#include "engine/req_ring.h"
#include "engine/request.h"
#include "engine/speed_control.h"
#include "engine/test_plan.h"
#include "platform/async_io.h"

namespace tvc {

class Tarvo;

class TestThread {
 public:
  TestThread(Tarvo* engine, ReqRing* ring);
  ~TestThread();
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  // ---- Controller thread.

  // Takes the test plan, the first of `sources`, and derives the I/O sizes from the
  // destination (which RegisterInfo resolved before). False with the format error reported.
  bool Register(const std::vector<std::string>& sources);
  // Alignment of the ring's data areas.
  int64_t memAlign() const { return memAlign_; }
  // Allocates the fixed buffer of TEST_FIXED_BUF. False with the reason reported.
  bool StartJob();
  // Releases what the job left (after every thread ended); forgets the plan.
  void EndJob();

  // ---- For the writer (fixed while the threads run).

  // The buffer every chunk is written from instead of the request's data, or null.
  const char* fixedBuf() const { return fixedBuf_; }
  // Files are unlinked before they are closed, as files deleted on close.
  bool deleteOnClose() const { return active_ && (plan_.opt & TEST_DELETE_ON_CLOSE); }

  // ---- Test thread.

  // The whole test, up to the end request and the writer having consumed everything.
  void Run();
  // After the writer ended: removes the tree of a write test that did not complete, and the
  // destination root this test created when nothing is left in it.
  void Finish();

 private:
  // Write test (test_thread.cpp).
  bool TestWrite();
  bool WriteDirectory(int32_t dirIdx);
  bool WriteTestFile(int32_t dirIdx, int32_t fileIdx);
  bool SendFileData(const FileStat* st);
  FileStat* MakeStat(char* buf, const std::string& name, bool isDir, int64_t size);
  void RemoveTestTree();

  // Read test (test_read.cpp).
  bool TestRead();
  bool AllocReadSlots();
  void ReleaseReadSlots();
  void TestReadDir(const std::string& dir);
  bool TestReadFile(const std::string& path);
  bool ReadWhole(const platform::File& file, const std::string& path, int64_t size);

  // Requests.
  AllocShape Shape() const;
  bool SendStat(ReqCmd cmd, const FileStat* st);
  bool SendNewSource();
  bool ReportRing(RingStatus s);
  bool Aborted() const;

  Tarvo* const engine_;
  ReqRing* const ring_;
  SpeedRecord speed_;

  TestPlan plan_;
  bool active_ = false;  // a test job is registered
  int64_t memAlign_ = 4096;
  int64_t sectorSize_ = 4096;  // data areas are multiples of it
  int64_t maxIo_ = 0;          // largest single read or chunk
  char* fixedRaw_ = nullptr;   // the reservation of the fixed buffer
  size_t fixedReserved_ = 0;
  char* fixedBuf_ = nullptr;  // aligned start inside it
  size_t fixedBufSize_ = 0;   // usable bytes: at least every data area

  // Test thread state.
  uint64_t fileIdCounter_ = 1;
  int64_t dirsSent_ = 0;     // directories of the tree sent so far (the highest index + 1)
  int64_t entriesSent_ = 0;  // files of the tree sent so far (the highest index + 1)
  bool completed_ = false;   // the test ran to its end without an error
  alignas(8) char dirStatBuf_[kMaxFileStatSize];
  alignas(8) char fileStatBuf_[kMaxFileStatSize];
  std::unique_ptr<platform::AsyncIo> readIo_;
  std::vector<ReqHeader*> readSlots_;  // data areas of the read test, oldest first
};

}  // namespace tvc
