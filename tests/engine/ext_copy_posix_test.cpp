// Extended data through the whole engine (reader, open workers, ring, writer) on real files:
// streams and attributes arrive with exact bytes, a copy without the options never touches
// extended data, a stream the destination refuses is a loss in the fidelity report, and one
// that fails otherwise fails its file before the file is ever named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/tarvo.h"
#include "tests/engine/engine_run.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

namespace fs = std::filesystem;
using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::FaultEnv;
using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::RunCopy;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

constexpr uint64_t kExtFlags = WITH_ACL | WITH_ALTSTREAM;

void SetX(const std::string& path, const std::string& name, const std::string& value) {
  ASSERT_EQ(setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << path << " " << name << ": " << strerror(errno);
}

// The value of attribute `name`, or "<absent>".
std::string GetX(const std::string& path, const std::string& name) {
  char buf[65536];
  ssize_t n = getxattr(path.c_str(), name.c_str(), buf, sizeof buf);
  return n < 0 ? std::string("<absent>") : std::string(buf, static_cast<size_t>(n));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ExtCopy : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override { unsetenv("TVC_IO"); }

  // A large file (several requests), a small one, an empty one and a directory, each with
  // streams whose values are binary, empty and near the size an ext4 attribute block holds.
  void MakeSource() {
    big_ = Pattern(3 << 20, 5);
    WriteFile(Src("big"), big_);
    WriteFile(Src("small"), "small");
    WriteFile(Src("empty"), "");
    WriteFile(Src("dir/inner"), "inner");
    binary_ = std::string("\0\x01\xff\x7f bytes\0", 12);
    large_ = Pattern(3000, 9);
    SetX(Src("big"), "user.bin", binary_);
    SetX(Src("big"), "user.empty", "");
    SetX(Src("small"), "user.large", large_);
    SetX(Src("small"), "user.tv_verify", "not a stream");
    SetX(Src("empty"), "user.onempty", "x");
    SetX(Src("dir"), "user.ondir", "d");
  }
  CopyResult Copy(FaultEnv* env, uint64_t flags, uint32_t verifyFlags = 0) {
    CopyJob job;
    job.flags = flags | FIX_DIFFDISK;
    job.maxOvlSize = 1 << 20;
    job.verifyFlags = verifyFlags;
    return RunCopy(t_ / "src", t_ / "dst", job, env);
  }
  std::string Src(const std::string& rel) const { return t_ / ("src/" + rel); }
  std::string Dst(const std::string& rel) const { return t_ / ("dst/" + rel); }

  TempDir t_{"/var/tmp"};
  std::string big_, binary_, large_;
};

// Every stream arrives with its exact bytes, on files of every size and on the directory; the
// data is untouched by the requests that follow it (with and without the digest thread in the
// ring); the verification record is never copied as a stream.
TEST_P(ExtCopy, StreamsArriveWithExactBytes) {
  const uint32_t verifyModes[] = {0, VERIFY};
  for (uint32_t verify : verifyModes) {
    SCOPED_TRACE(verify ? "verified" : "not verified");
    fs::remove_all(t_ / "src");
    fs::remove_all(t_ / "dst");
    MakeSource();
    FaultEnv env;
    CopyResult r = Copy(&env, kExtFlags, verify);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.ti.total.wErrFiles, 0);
    EXPECT_EQ(r.ti.notPreserved, 0);
    EXPECT_TRUE(ReadFile(Dst("big")) == big_);
    EXPECT_EQ(ReadFile(Dst("dir/inner")), "inner");
    EXPECT_EQ(GetX(Dst("big"), "user.bin"), binary_);
    EXPECT_EQ(GetX(Dst("big"), "user.empty"), "");
    EXPECT_EQ(GetX(Dst("small"), "user.large"), large_);
    EXPECT_EQ(GetX(Dst("empty"), "user.onempty"), "x");
    EXPECT_EQ(GetX(Dst("dir"), "user.ondir"), "d");
    // Without verification nothing writes the record at the destination.
    if (!verify) {
      EXPECT_EQ(GetX(Dst("small"), "user.tv_verify"), "<absent>");
    }
    EXPECT_EQ(r.ti.total.writeStreams, 5);
  }
}

// Streams of the destination that the source does not have go; the verification record of an
// earlier verified copy stays.
TEST_P(ExtCopy, StaleStreamsOfTheDestinationGo) {
  MakeSource();
  WriteFile(Dst("small"), "old");
  SetX(Dst("small"), "user.stale", "s");
  SetX(Dst("small"), "user.tv_verify", "record");
  fs::create_directories(Dst("dir"));
  SetX(Dst("dir"), "user.staledir", "s");
  FaultEnv env;
  CopyJob job;
  job.overWrite = OW_ALWAYS;
  job.flags = kExtFlags | FIX_DIFFDISK;
  CopyResult r = RunCopy(t_ / "src", t_ / "dst", job, &env);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(GetX(Dst("small"), "user.stale"), "<absent>");
  EXPECT_EQ(GetX(Dst("dir"), "user.staledir"), "<absent>");
  EXPECT_EQ(GetX(Dst("small"), "user.large"), large_);
}

// A copy without the options reads, sets and probes no extended data at all.
TEST_P(ExtCopy, WithoutOptionsNothingExtendedIsTouched) {
  MakeSource();
  FaultEnv env;
  CopyResult r = Copy(&env, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(env.Fired("ext"), 0);
  EXPECT_TRUE(ReadFile(Dst("big")) == big_);
  EXPECT_EQ(GetX(Dst("big"), "user.bin"), "<absent>");
  EXPECT_EQ(GetX(Dst("dir"), "user.ondir"), "<absent>");
  EXPECT_EQ(r.ti.notPreserved, 0);
}

// A stream the destination refuses (not supported there) is a loss of that file: the file is
// kept, its record names the stream and the reason, each file is counted once, and the error
// text names the refusal once for the job.
TEST_P(ExtCopy, RefusedStreamIsAFidelityLoss) {
  MakeSource();
  SetX(Src("empty"), "user.bin", "again");
  FaultEnv env;
  env.FailWriteStream("bin", EOPNOTSUPP);
  CopyResult r = Copy(&env, kExtFlags);
  EXPECT_EQ(env.Fired("stream"), 2);
  EXPECT_EQ(r.ti.total.wErrFiles, 0);
  EXPECT_EQ(r.ti.notPreserved, 2);
  EXPECT_EQ(Count(r.listing, "Attribute user.bin not preserved (Operation not supported) : "), 2u)
      << r.listing;
  EXPECT_EQ(Count(r.errors, "WriteFile(st)(Operation not supported"), 1u) << r.errors;
  EXPECT_TRUE(ReadFile(Dst("big")) == big_);
  EXPECT_EQ(GetX(Dst("big"), "user.empty"), "");
  EXPECT_EQ(GetX(Dst("empty"), "user.onempty"), "x");
}

// Where the destination cannot make hard links, --linkdest copies every name of a multiply
// linked file as a file of its own, and each such name is a loss the report names and counts.
TEST_P(ExtCopy, HardLinksTheVolumeCannotMakeAreAFidelityLoss) {
  WriteFile(Src("a/f"), "linked");
  std::filesystem::create_directories(Src("b"));
  std::filesystem::create_hard_link(Src("a/f"), Src("b/g"));
  WriteFile(Src("single"), "one name");
  setenv("TVC_VOLUME_CAPS", "hardlink", 1);
  FaultEnv env;
  CopyResult r = Copy(&env, RESTORE_HARDLINK);
  unsetenv("TVC_VOLUME_CAPS");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.ti.notPreserved, 2);
  EXPECT_EQ(Count(r.listing, "Hard link not preserved"), 2u) << r.listing;
  EXPECT_EQ(Count(r.listing, "not preserved (not supported) : " + Dst("b/g")) +
                Count(r.listing, "not preserved (Operation not supported) : " + Dst("b/g")),
            1u)
      << r.listing;
  EXPECT_EQ(ReadFile(Dst("a/f")), "linked");
  EXPECT_EQ(ReadFile(Dst("b/g")), "linked");
  struct stat st;
  ASSERT_EQ(stat(Dst("b/g").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

// A stream that fails for any other reason fails its file, which was never named: the
// destination has no file of that name, the error is counted, the rest is copied.
TEST_P(ExtCopy, FailedStreamFailsTheFileBeforeItIsNamed) {
  MakeSource();
  FaultEnv env;
  env.FailWriteStream("large", EIO);
  CopyResult r = Copy(&env, kExtFlags);
  EXPECT_EQ(env.Fired("stream"), 1);
  EXPECT_NE(r.errors.find("WriteFile(st)(Input/output error5) : " + Dst("small") + ":large"),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(r.ti.total.wErrFiles, 1);
  EXPECT_FALSE(fs::exists(Dst("small")));
  EXPECT_TRUE(ReadFile(Dst("big")) == big_);
  EXPECT_EQ(GetX(Dst("big"), "user.bin"), binary_);
}

INSTANTIATE_TEST_SUITE_P(IoBackends, ExtCopy, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc
