// One suite run against both back-ends of AsyncIo (io_uring and the synchronous fallback),
// chosen the way users choose them: through TVC_IO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "platform/async_io.h"
#include "platform/file.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/io_test_util.h"

namespace tvc::platform {
namespace {

using testing::AlignedBuf;
using testing::DiskTempParent;
using testing::MakeAligned;
using testing::Pattern;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr int kWaitMs = 10000;  // generous: only a hang would reach it

class AsyncIoTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ::setenv("TVC_IO", GetParam() == "sync" ? "sync" : "uring", 1);
    if (GetParam() == "io_uring" && !AsyncIo::UringAvailable())
      GTEST_SKIP() << "io_uring is not available on this system";
    direct_ = testing::DirectOpenWorks(dir_.path());
  }
  void TearDown() override { ::unsetenv("TVC_IO"); }

  std::unique_ptr<AsyncIo> Make(unsigned depth) {
    auto io = AsyncIo::Create(depth);
    EXPECT_EQ(std::string(io->name()), GetParam());
    return io;
  }
  std::string P(const std::string& name) const { return dir_ / name; }
  // Waits for the next completion; fails the test when none arrives.
  IoCompletion Next(AsyncIo* io) {
    IoCompletion c;
    EXPECT_TRUE(io->Wait(kWaitMs, &c)) << "no completion";
    return c;
  }

  TempDir dir_{DiskTempParent()};
  bool direct_ = false;
};

// Many reads in flight into aligned buffers, non-buffered where the volume allows: each
// completion carries its tag and the right bytes.
TEST_P(AsyncIoTest, ManyReadsInFlight) {
  const size_t chunk = 64 * 1024, chunks = 64;
  std::string data = Pattern(chunk * chunks, 3);
  WriteFile(P("src"), data);
  OpenReadOptions ro;
  ro.direct = direct_;
  auto f = File::OpenRead(P("src"), ro);
  ASSERT_TRUE(f.ok()) << f.status().ToString();
  const unsigned depth = 16;
  auto io = Make(depth);
  std::vector<AlignedBuf> bufs;
  for (unsigned i = 0; i < depth; ++i) bufs.push_back(MakeAligned(chunk));
  std::map<uint64_t, unsigned> bufOfTag;  // tag (chunk index) -> buffer in use
  std::vector<unsigned> freeBufs;
  for (unsigned i = 0; i < depth; ++i) freeBufs.push_back(i);
  size_t next = 0, completed = 0;
  while (completed < chunks) {
    while (next < chunks && !freeBufs.empty()) {
      unsigned b = freeBufs.back();
      freeBufs.pop_back();
      Status s = io->SubmitRead(*f, bufs[b].get(), chunk, static_cast<int64_t>(next * chunk), next);
      ASSERT_TRUE(s.ok()) << s.ToString();
      bufOfTag[next++] = b;
    }
    if (next == depth) {
      EXPECT_EQ(io->InFlight(), depth);
    }
    IoCompletion c = Next(io.get());
    ASSERT_TRUE(bufOfTag.count(c.tag)) << "unknown tag " << c.tag;
    unsigned b = bufOfTag[c.tag];
    bufOfTag.erase(c.tag);
    ASSERT_EQ(c.result, static_cast<int64_t>(chunk)) << "tag " << c.tag;
    EXPECT_EQ(std::memcmp(bufs[b].get(), data.data() + c.tag * chunk, chunk), 0) << "tag " << c.tag;
    freeBufs.push_back(b);
    ++completed;
  }
  EXPECT_EQ(io->InFlight(), 0u);
  IoCompletion none;
  EXPECT_FALSE(io->Wait(0, &none));
}

// A full queue refuses the next request at once and queues nothing.
TEST_P(AsyncIoTest, FullQueueRefusesSubmission) {
  WriteFile(P("src"), Pattern(4096 * 3, 4));
  auto f = File::OpenRead(P("src"), {});
  ASSERT_TRUE(f.ok());
  auto io = Make(2);
  auto buf = MakeAligned(3 * 4096);
  ASSERT_TRUE(io->SubmitRead(*f, buf.get(), 4096, 0, 1).ok());
  ASSERT_TRUE(io->SubmitRead(*f, buf.get() + 4096, 4096, 4096, 2).ok());
  Status s = io->SubmitRead(*f, buf.get() + 8192, 4096, 8192, 3);
  EXPECT_EQ(s.code(), EAGAIN);
  EXPECT_EQ(io->InFlight(), 2u);
  std::set<uint64_t> tags;
  for (int i = 0; i < 2; ++i) tags.insert(Next(io.get()).tag);
  EXPECT_EQ(tags, (std::set<uint64_t>{1, 2}));
  IoCompletion none;
  EXPECT_FALSE(io->Wait(50, &none));  // the refused request never completes
}

// Non-buffered writes of aligned buffers land where they were aimed.
TEST_P(AsyncIoTest, DirectWrites) {
  if (!direct_) GTEST_SKIP() << "no O_DIRECT below " << dir_.path();
  const size_t chunk = 128 * 1024, chunks = 8;
  std::string data = Pattern(chunk * chunks, 5);
  OpenWriteOptions wo;
  wo.direct = true;
  auto f = File::OpenWrite(P("dst"), wo);
  ASSERT_TRUE(f.ok()) << f.status().ToString();
  auto buf = MakeAligned(data.size());
  std::memcpy(buf.get(), data.data(), data.size());
  auto io = Make(chunks);
  // Submitted back to front, so completion order cannot follow file order by accident.
  for (size_t i = chunks; i-- > 0;)
    ASSERT_TRUE(
        io->SubmitWrite(*f, buf.get() + i * chunk, chunk, static_cast<int64_t>(i * chunk), 100 + i)
            .ok());
  for (size_t i = 0; i < chunks; ++i) {
    IoCompletion c = Next(io.get());
    EXPECT_GE(c.tag, 100u);
    EXPECT_EQ(c.result, static_cast<int64_t>(chunk)) << "tag " << c.tag;
  }
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(ReadFile(P("dst")), data);
}

// Reads that reach end of file report the bytes that exist, buffered and non-buffered (there
// the continuation at the unaligned end is refused by the kernel and must end the read).
TEST_P(AsyncIoTest, ReadsAtEndOfFile) {
  const size_t size = 10000;
  std::string data = Pattern(size, 6);
  WriteFile(P("src"), data);
  struct Case {
    const char* what;
    int64_t off;
    size_t len;
    int64_t result;
  } cases[] = {
      {"spans end of file", 4096, 16384, static_cast<int64_t>(size - 4096)},
      {"starts at end of file", 12288, 4096, 0},
      {"entirely inside", 0, 8192, 8192},
  };
  for (bool direct : {false, true}) {
    if (direct && !direct_) continue;
    OpenReadOptions ro;
    ro.direct = direct;
    auto f = File::OpenRead(P("src"), ro);
    ASSERT_TRUE(f.ok());
    auto io = Make(4);
    for (const auto& c : cases) {
      auto buf = MakeAligned(c.len);
      ASSERT_TRUE(io->SubmitRead(*f, buf.get(), c.len, c.off, 9).ok());
      IoCompletion done = Next(io.get());
      EXPECT_EQ(done.tag, 9u);
      ASSERT_EQ(done.result, c.result) << c.what << " direct=" << direct;
      if (c.result > 0) {
        EXPECT_EQ(std::string(buf.get(), static_cast<size_t>(c.result)),
                  data.substr(static_cast<size_t>(c.off), static_cast<size_t>(c.result)))
            << c.what;
      }
    }
  }
}

// System errors arrive as -errno in the completion of the request that caused them.
TEST_P(AsyncIoTest, ErrorsSurfaceAsNegativeErrno) {
  WriteFile(P("f"), "content");
  auto wronly = File::OpenWrite(P("f"), OpenWriteOptions{.truncate = false, .mustExist = true});
  auto rdonly = File::OpenRead(P("f"), {});
  ASSERT_TRUE(wronly.ok() && rdonly.ok());
  auto io = Make(4);
  char buf[16] = {};
  ASSERT_TRUE(io->SubmitRead(*wronly, buf, sizeof buf, 0, 1).ok());   // read on write-only
  ASSERT_TRUE(io->SubmitWrite(*rdonly, buf, sizeof buf, 0, 2).ok());  // write on read-only
  std::map<uint64_t, int64_t> results;
  for (int i = 0; i < 2; ++i) {
    IoCompletion c = Next(io.get());
    results[c.tag] = c.result;
  }
  EXPECT_EQ(results[1], -EBADF);
  EXPECT_EQ(results[2], -EBADF);
  EXPECT_EQ(io->InFlight(), 0u);
}

// A write the kernel can only partly carry out (file size limit) continues internally and then
// reports the error of the continuation, not a silent short count.
TEST_P(AsyncIoTest, PartialWriteThenErrorReportsError) {
  auto f = File::OpenWrite(P("big"), {});
  ASSERT_TRUE(f.ok());
  std::string data = Pattern(16384, 8);
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit lim = old;
  lim.rlim_cur = 10000;
  auto oldSig = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  auto io = Make(2);
  Status s = io->SubmitWrite(*f, data.data(), data.size(), 0, 5);
  IoCompletion c{};
  bool got = s.ok() && io->Wait(kWaitMs, &c);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldSig);
  ASSERT_TRUE(s.ok()) << s.ToString();
  ASSERT_TRUE(got);
  EXPECT_EQ(c.tag, 5u);
  EXPECT_EQ(c.result, -EFBIG);
  // The part below the limit was written: it was a partial transfer, then the failure.
  EXPECT_EQ(ReadFile(P("big")), data.substr(0, 10000));
}

// CancelAll returns with nothing in flight, even for a read that would wait for ever (an
// empty pipe), and the object is usable afterwards.
TEST_P(AsyncIoTest, CancelAllLeavesNothingInFlight) {
  ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
  int keepOpen = ::open(P("pipe").c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
  ASSERT_GE(keepOpen, 0);
  auto pipe = File::OpenRead(P("pipe"), OpenReadOptions{.sequential = false, .regularOnly = false});
  ASSERT_TRUE(pipe.ok());
  std::string data = Pattern(1 << 20, 9);
  WriteFile(P("src"), data);
  auto f = File::OpenRead(P("src"), {});
  ASSERT_TRUE(f.ok());
  auto io = Make(8);
  char pipeBuf[64];
  ASSERT_TRUE(io->SubmitRead(*pipe, pipeBuf, sizeof pipeBuf, 0, 77).ok());
  std::vector<std::string> bufs(6, std::string(128 * 1024, '\0'));
  for (size_t i = 0; i < bufs.size(); ++i)
    ASSERT_TRUE(io->SubmitRead(*f, bufs[i].data(), bufs[i].size(),
                               static_cast<int64_t>(i * bufs[i].size()), i)
                    .ok());
  io->CancelAll();
  EXPECT_EQ(io->InFlight(), 0u);
  IoCompletion c;
  EXPECT_FALSE(io->Wait(100, &c));  // cancelled completions are discarded
  // Still usable: a new request completes with its own tag and data.
  std::string again(4096, '\0');
  ASSERT_TRUE(io->SubmitRead(*f, again.data(), again.size(), 4096, 1234).ok());
  c = Next(io.get());
  EXPECT_EQ(c.tag, 1234u);
  EXPECT_EQ(c.result, 4096);
  EXPECT_EQ(again, data.substr(4096, 4096));
  ::close(keepOpen);
}

INSTANTIATE_TEST_SUITE_P(Backends, AsyncIoTest, ::testing::Values("io_uring", "sync"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           return p.param == "sync" ? std::string("Sync") : std::string("Uring");
                         });

// TVC_IO=sync forces the fallback; without it io_uring is used wherever it works.
TEST(AsyncIoFactory, EnvironmentSelectsBackend) {
  ::setenv("TVC_IO", "sync", 1);
  EXPECT_FALSE(AsyncIo::UringAvailable());
  EXPECT_STREQ(AsyncIo::Create(4)->name(), "sync");
  ::unsetenv("TVC_IO");
  bool uring = AsyncIo::UringAvailable();
  EXPECT_STREQ(AsyncIo::Create(4)->name(), uring ? "io_uring" : "sync");
  ::setenv("TVC_IO", "uring", 1);  // a preference, never a failure
  EXPECT_STREQ(AsyncIo::Create(4)->name(), uring ? "io_uring" : "sync");
  ::unsetenv("TVC_IO");
}

}  // namespace
}  // namespace tvc::platform
