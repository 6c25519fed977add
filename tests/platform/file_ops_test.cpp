// The file operations of the platform layer as both back-ends must provide them: the same
// cases run on Linux and, under Wine, against the Windows back-end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/async_io.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/path_at.h"
#include "platform/shared_memory.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "platform/whole_file.h"
#include "tests/helpers/env.h"
#include "tests/helpers/process.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc::platform {
namespace {

using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

// What the Windows back-end reports when the system's call exists but does nothing (Wine's
// CreateSymbolicLinkW): ERROR_CALL_NOT_IMPLEMENTED. Never an error number on POSIX.
#if defined(_WIN32)
constexpr int kNotImplementedHere = 120;
#else
constexpr int kNotImplementedHere = -2;
#endif

// 2021-06-01 12:00:00.1234567 UTC, with sub-second digits that a coarse clock would lose.
constexpr int64_t kSomeTime = 132669648001234567;

File MustOpenWrite(const std::string& path, OpenWriteOptions opt = {}) {
  auto f = File::OpenWrite(path, opt);
  EXPECT_TRUE(f.ok()) << f.status().ToString();
  return std::move(f.value());
}

// Bytes written at offsets come back, a read past the end is short, and the size follows
// Truncate.
TEST(FileOps, WriteReadTruncate) {
  TempDir d;
  std::string data = Pattern(300000, 1);
  {
    File f = MustOpenWrite(d / "f");
    ASSERT_TRUE(f.WriteAt(data.data(), 100000, 0).ok());
    ASSERT_TRUE(f.WriteAt(data.data() + 100000, 200000, 100000).ok());
    auto m = f.Meta();
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->size, 300000);
    ASSERT_TRUE(f.Close().ok());
    EXPECT_TRUE(f.Close().ok());  // closing again does nothing
  }
  auto f = File::OpenRead(d / "f", {});
  ASSERT_TRUE(f.ok());
  std::string back(400000, '\0');
  auto n = f->ReadAt(back.data(), back.size(), 0);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value(), 300000u);
  EXPECT_TRUE(std::memcmp(back.data(), data.data(), 300000) == 0);
  n = f->ReadAt(back.data(), 10, 500000);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value(), 0u);
  File w = MustOpenWrite(d / "f", {.truncate = false, .mustExist = true});
  ASSERT_TRUE(w.Truncate(1234).ok());
  ASSERT_TRUE(w.Allocate(1 << 20).ok() || true);  // reserving may be refused; size stays
  EXPECT_EQ(GetMeta(d / "f", false)->size, 1234);
}

// Opening fails with the portable error kinds the engine decides on.
TEST(FileOps, ErrorKinds) {
  TempDir d;
  auto missing = File::OpenRead(d / "none", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsError(missing.status().code(), Err::kNotFound)) << missing.status().ToString();
  auto mustExist = File::OpenWrite(d / "none", {.mustExist = true});
  EXPECT_TRUE(IsError(mustExist.status().code(), Err::kNotFound));
  ASSERT_TRUE(MakeDirectory(d / "dir").ok());
  Status again = MakeDirectory(d / "dir");
  EXPECT_TRUE(IsError(again.code(), Err::kExists)) << again.ToString();
  WriteFile(d / "dir/x", "x");
  Status notEmpty = RemoveDir(d / "dir");
  EXPECT_TRUE(IsError(notEmpty.code(), Err::kDirNotEmpty)) << notEmpty.ToString();
  EXPECT_TRUE(IsError(ErrorCode(Err::kDiskFull), Err::kDiskFull));
  EXPECT_FALSE(ErrorText(ErrorCode(Err::kNotFound)).empty());
}

// Times set through a handle or a path read back to the 100 ns; a negative time is left alone.
TEST(FileOps, TimesRoundTrip) {
  TempDir d;
  WriteFile(d / "f", "abc");
  {
    File f = MustOpenWrite(d / "f", {.truncate = false, .mustExist = true});
    ASSERT_TRUE(f.SetTimes(kSomeTime - 50000000, kSomeTime).ok());
  }
  auto m = GetMeta(d / "f", false);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->lastWriteTime, kSomeTime);
  EXPECT_EQ(m->lastAccessTime, kSomeTime - 50000000);
  ASSERT_TRUE(SetPathTimes(d / "f", -1, kSomeTime + 7).ok());
  m = GetMeta(d / "f", false);
  EXPECT_EQ(m->lastWriteTime, kSomeTime + 7);
  EXPECT_EQ(m->lastAccessTime, kSomeTime - 50000000);
}

// A listing names every entry once with the metadata GetMeta gives, identity included: the
// engine recognises directories by (dev, ino) of listed entries.
TEST(FileOps, ListDirMatchesGetMeta) {
  TempDir d;
  WriteFile(d / "a.txt", "hello");
  WriteFile(d / "\xc3\xa9t\xc3\xa9.bin", Pattern(5000, 2));
  ASSERT_TRUE(MakeDirectory(d / "sub").ok());
  std::vector<DirEntry> entries;
  ASSERT_TRUE(ListDir(d.path(), &entries).ok());
  std::map<std::string, FileMeta> byName;
  for (const DirEntry& e : entries) byName[e.name] = e.meta;
  ASSERT_EQ(byName.size(), 3u);
  for (const auto& [name, meta] : byName) {
    auto m = GetMeta(d / name, false);
    ASSERT_TRUE(m.ok()) << name;
    EXPECT_EQ(meta.isDir(), m->isDir()) << name;
    EXPECT_EQ(meta.size, m->size) << name;
    EXPECT_EQ(meta.lastWriteTime, m->lastWriteTime) << name;
    EXPECT_EQ(meta.dev, m->dev) << name;
    EXPECT_EQ(meta.ino, m->ino) << name;
    EXPECT_NE(meta.ino, 0u) << name;
  }
  EXPECT_EQ(byName["\xc3\xa9t\xc3\xa9.bin"].size, 5000);
  EXPECT_TRUE(byName["sub"].isDir());
  EXPECT_NE(byName["a.txt"].ino, byName["sub"].ino);
  std::vector<DirEntry> none;
  EXPECT_FALSE(ListDir(d / "missing", &none).ok());
}

// Renames replace their target, removal removes, and the read-only mode shows in the metadata.
TEST(FileOps, PathOperations) {
  TempDir d;
  WriteFile(d / "a", "new");
  WriteFile(d / "b", "old");
  ASSERT_TRUE(RenameFile(d / "a", d / "b").ok());
  EXPECT_FALSE(PathExists(d / "a"));
  EXPECT_EQ(ReadFile(d / "b"), "new");
  ASSERT_TRUE(SetPathMode(d / "b", 0444).ok());
  auto m = GetMeta(d / "b", false);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->mode & 0200, 0u);
  EXPECT_TRUE(m->attributes & FILEATTR_READONLY);
  ASSERT_TRUE(SetPathMode(d / "b", 0644).ok());
  EXPECT_FALSE(GetMeta(d / "b", false)->attributes & FILEATTR_READONLY);
  ASSERT_TRUE(RemoveFile(d / "b").ok());
  EXPECT_FALSE(PathExists(d / "b"));
  ASSERT_TRUE(MakeDirectories(d / "x/y/z").ok());
  EXPECT_TRUE(IsDirectory(d / "x/y/z"));
  ASSERT_TRUE(RemoveDir(d / "x/y/z").ok());
  EXPECT_FALSE(IsDirectory(d / "x/y/z"));
}

// Every entry operation works on a name inside an open directory as on a whole path, also
// after the directory was renamed while open: the walk does not resolve its name again.
TEST(FileOps, OperationsRelativeToAnOpenDirectory) {
  TempDir t;
  ASSERT_TRUE(MakeDirectory(t / "top").ok());
  auto top = Dir::Open(t / "top", false);
  ASSERT_TRUE(top.ok()) << top.status().ToString();
  const std::string d = "d", f = "f", g = "g", none = "none";
  ASSERT_TRUE(MakeDirectory(PathAt(*top, d)).ok());
  EXPECT_TRUE(IsError(MakeDirectory(PathAt(*top, d)).code(), Err::kExists));
  // Wine answers GetFinalPathNameByHandleW with the name the directory had when it was opened,
  // so a directory renamed while open cannot be followed there.
  std::string where = "moved";
  if (tvc::testing::RunningUnderWine()) {
    where = "top";
    std::printf(
        "renaming the open directory skipped: Wine's GetFinalPathNameByHandleW keeps "
        "the name it was opened by\n");
  } else {
    ASSERT_TRUE(RenameFile(t / "top", t / "moved").ok());
  }
  auto w = File::OpenWrite(PathAt(*top, f), {});
  ASSERT_TRUE(w.ok()) << w.status().ToString();
  ASSERT_TRUE(w->WriteAt("data", 4, 0).ok());
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(ReadFile(t / (where + "/f")), "data");
  EXPECT_EQ(GetMeta(PathAt(*top, f), false)->size, 4);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(ListDir(PathAt::Itself(*top), &entries).ok());
  EXPECT_EQ(entries.size(), 2u);
  ASSERT_TRUE(RenameFile(PathAt(*top, f), PathAt(*top, g)).ok());
  ASSERT_TRUE(SetPathTimes(PathAt(*top, g), kSomeTime, kSomeTime).ok());
  EXPECT_EQ(GetMeta(t / (where + "/g"), false)->lastWriteTime, kSomeTime);
  ASSERT_TRUE(RemoveFile(PathAt(*top, g)).ok());
  ASSERT_TRUE(RemoveDir(PathAt(*top, d)).ok());
  EXPECT_TRUE(IsError(GetMeta(PathAt(*top, none), false).status().code(), Err::kNotFound));
  ASSERT_TRUE(ListDir(PathAt::Itself(*top), &entries).ok());
}

// Opening for writing never changes what is not a regular file, and truncates only files;
// opening for reading refuses a directory; a directory handle refuses a file.
TEST(FileOps, OpensRefuseWhatIsNotARegularFile) {
  TempDir t;
  ASSERT_TRUE(MakeDirectory(t / "dir").ok());
  WriteFile(t / "file", "old content");
  auto parent = Dir::Open(t.path(), true);
  ASSERT_TRUE(parent.ok()) << parent.status().ToString();
  // A directory in the way of a write is reported as one and left as it is.
  auto onDir = File::OpenWrite(PathAt(*parent, "dir"), {});
  ASSERT_FALSE(onDir.ok());
  EXPECT_TRUE(IsError(onDir.status().code(), Err::kIsDirectory)) << onDir.status().ToString();
  EXPECT_TRUE(IsDirectory(t / "dir"));
  auto readDir = File::OpenRead(t / "dir", {});
  ASSERT_FALSE(readDir.ok());
  EXPECT_TRUE(IsError(readDir.status().code(), Err::kIsDirectory)) << readDir.status().ToString();
  // createNew refuses an existing file without touching it; a plain open truncates it.
  auto claim = File::OpenWrite(PathAt(*parent, "file"), {.createNew = true});
  ASSERT_FALSE(claim.ok());
  EXPECT_TRUE(IsError(claim.status().code(), Err::kExists)) << claim.status().ToString();
  EXPECT_EQ(ReadFile(t / "file"), "old content");
  auto keep = File::OpenWrite(PathAt(*parent, "file"), {.truncate = false});
  ASSERT_TRUE(keep.ok());
  EXPECT_EQ(keep->Meta()->size, 11);
  ASSERT_TRUE(keep->Close().ok());
  auto trunc = File::OpenWrite(PathAt(*parent, "file"), {});
  ASSERT_TRUE(trunc.ok());
  EXPECT_EQ(trunc->Meta()->size, 0);
  auto asDir = Dir::Open(t / "file", true);
  ASSERT_FALSE(asDir.ok());
  EXPECT_TRUE(IsError(asDir.status().code(), Err::kNotDirectory)) << asDir.status().ToString();
}

// Appends accumulate; claiming an existing name fails; the atomic write replaces the whole.
TEST(FileOps, AppendAndWholeFile) {
  TempDir d;
  ASSERT_TRUE(AppendToFile(d / "log", "one\r\n", true).ok());
  Status claimed = AppendToFile(d / "log", "x", true);
  EXPECT_TRUE(IsError(claimed.code(), Err::kExists)) << claimed.ToString();
  ASSERT_TRUE(AppendToFile(d / "log", "two\r\n").ok());
  EXPECT_EQ(ReadFile(d / "log"), "one\r\ntwo\r\n");
  ASSERT_TRUE(WriteFileAtomic(d / "log", "whole").ok());
  auto back = ReadWholeFile(d / "log");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), "whole");
  std::vector<DirEntry> entries;
  ASSERT_TRUE(ListDir(d.path(), &entries).ok());
  EXPECT_EQ(entries.size(), 1u);  // no temporary file left behind
  EXPECT_FALSE(ReadWholeFile(d / "none").ok());
}

// A symbolic link describes itself and gives back its target text.
TEST(FileOps, SymbolicLinks) {
  TempDir d;
  WriteFile(d / "target", "t");
  Status s = CreateSymlink("target", d / "link");
  if (IsError(s.code(), Err::kAccessDenied))
    GTEST_SKIP() << "CreateSymbolicLinkW refused (no symbolic-link privilege): " << s.ToString();
  if (s.code() == kNotImplementedHere)
    GTEST_SKIP() << "CreateSymbolicLinkW is not implemented by this system (Wine): "
                 << s.ToString();
  ASSERT_TRUE(s.ok()) << s.ToString();
  auto link = GetMeta(d / "link", false);
  ASSERT_TRUE(link.ok());
  EXPECT_TRUE(link->isLink());
  EXPECT_EQ(link->reparseTag, REPARSE_TAG_SYMLINK);
  auto target = ReadSymlink(d / "link");
  ASSERT_TRUE(target.ok()) << target.status().ToString();
  EXPECT_EQ(target.value(), "target");
  EXPECT_EQ(ReadFile(d / "link"), "t");
  ASSERT_TRUE(RemoveFile(d / "link").ok());
  EXPECT_TRUE(PathExists(d / "target"));
}

// Several reads and writes in flight complete with their own tags and whole lengths.
TEST(FileOps, AsyncIoRoundTrip) {
  TempDir d;
  constexpr size_t kPiece = 64 * 1024;
  std::string data = Pattern(kPiece * 6 + 100, 3);
  auto io = AsyncIo::Create(8);
  ASSERT_NE(io, nullptr);
  IoCompletion c;
  EXPECT_FALSE(io->Wait(0, &c));  // nothing in flight
  {
    File w = MustOpenWrite(d / "f");
    for (size_t i = 0; i < 7; ++i) {
      size_t len = std::min(kPiece, data.size() - i * kPiece);
      ASSERT_TRUE(
          io->SubmitWrite(w, data.data() + i * kPiece, len, static_cast<int64_t>(i * kPiece), i)
              .ok());
    }
    for (int i = 0; i < 7; ++i) {
      ASSERT_TRUE(io->Wait(10000, &c));
      EXPECT_EQ(c.result, static_cast<int64_t>(std::min(kPiece, data.size() - c.tag * kPiece)));
    }
    EXPECT_EQ(io->InFlight(), 0u);
  }
  auto r = File::OpenRead(d / "f", {});
  ASSERT_TRUE(r.ok());
  std::string back(kPiece * 7, '\0');
  for (size_t i = 0; i < 7; ++i)
    ASSERT_TRUE(io->SubmitRead(r.value(), back.data() + i * kPiece, kPiece,
                               static_cast<int64_t>(i * kPiece), 100 + i)
                    .ok());
  int64_t total = 0;
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(io->Wait(10000, &c));
    EXPECT_GE(c.tag, 100u);
    total += c.result;
  }
  EXPECT_EQ(total, static_cast<int64_t>(data.size()));  // the last read stops at the end
  EXPECT_TRUE(back.compare(0, data.size(), data) == 0);
}

// Two lock objects on one file exclude each other, also inside one process.
TEST(FileOps, FileLockExcludes) {
  TempDir d;
  std::string path = d / "locks/a.lock";
  FileLock first(path), second(path);
  EXPECT_FALSE(FileLock::IsHeldByOther(path));
  ASSERT_TRUE(first.Lock().ok());
  EXPECT_TRUE(FileLock::IsHeldByOther(path));
  EXPECT_FALSE(second.TryLock());
  first.Unlock();
  EXPECT_TRUE(second.TryLock());
  EXPECT_FALSE(first.TryLock());
  second.Unlock();
  EXPECT_FALSE(FileLock::IsHeldByOther(path));
}

// Two mappings of one name share their bytes; malformed names are refused.
TEST(FileOps, SharedMemorySharesBytes) {
  std::string name = "/tvc-file-ops-test-" + std::to_string(tvc::testing::ProcessId());
  SharedMemory a, b;
  ASSERT_TRUE(a.Open(name, 4096).ok());
  ASSERT_TRUE(b.Open(name, 4096).ok());
  static_cast<char*>(a.data())[100] = 'q';
  EXPECT_EQ(static_cast<char*>(b.data())[100], 'q');
  a.Close();
  b.Close();
  EXPECT_TRUE(SharedMemory::Remove(name).ok());
  SharedMemory bad;
  EXPECT_FALSE(bad.Open("/two/parts", 4096).ok());
  EXPECT_FALSE(bad.Open("noslash", 4096).ok());
  EXPECT_NE(PerUserSharedName("T").find("T."), std::string::npos);
}

// A thread with a large stack runs its body, and joining waits for it.
TEST(FileOps, ThreadRunsAndJoins) {
  Thread t;
  int value = 0;
  ASSERT_TRUE(t.Start(
                   [&value] {
                     // Touches 4 MiB of stack, more than a default stack holds on Windows.
                     volatile char deep[4 << 20];
                     for (size_t i = 0; i < sizeof deep; i += 4096) deep[i] = 1;
                     value = deep[12288] + 41;
                   },
                   8 << 20)
                  .ok());
  EXPECT_TRUE(t.running());
  EXPECT_TRUE(t.Join(-1));
  EXPECT_EQ(value, 42);
  EXPECT_FALSE(t.running());
}

}  // namespace
}  // namespace tvc::platform
