#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/time.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/io_test_util.h"

namespace tvc::platform {
namespace {

using testing::DiskTempParent;
using testing::MakeAligned;
using testing::Pattern;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class FileTest : public ::testing::Test {
 protected:
  TempDir dir_{DiskTempParent()};
  std::string P(const std::string& name) const { return dir_ / name; }
};

// Writes at offsets and reads back, including a read that runs past end of file.
TEST_F(FileTest, WriteThenReadRoundTrip) {
  auto w = File::OpenWrite(P("a"), {});
  ASSERT_TRUE(w.ok()) << w.status().ToString();
  std::string data = Pattern(100000, 1);
  ASSERT_TRUE(w->WriteAt(data.data() + 5000, data.size() - 5000, 5000).ok());
  ASSERT_TRUE(w->WriteAt(data.data(), 5000, 0).ok());
  ASSERT_TRUE(w->Close().ok());
  EXPECT_TRUE(w->Close().ok()) << "closing twice does nothing";
  EXPECT_FALSE(w->valid());

  auto r = File::OpenRead(P("a"), {});
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  std::string back(200000, '\0');
  auto n = r->ReadAt(back.data(), back.size(), 0);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, data.size());  // fewer than asked only because the file ends
  back.resize(*n);
  EXPECT_EQ(back, data);
  auto past = r->ReadAt(back.data(), 10, 1 << 20);
  ASSERT_TRUE(past.ok());
  EXPECT_EQ(*past, 0u);
}

// The open flags of OpenWrite, each against an existing 10-byte file or a missing one.
TEST_F(FileTest, OpenWriteOptions) {
  struct Case {
    const char* what;
    bool exists, truncate, mustExist;
    int err;              // expected errno, 0 = success
    std::string content;  // after writing "XY" at offset 0
  } cases[] = {
      {"create-always drops old content", true, true, false, 0, "XY"},
      {"keep content when not truncating", true, false, false, 0, "XY23456789"},
      {"a missing file is created", false, true, false, 0, "XY"},
      {"mustExist refuses a missing file", false, true, true, ENOENT, ""},
      {"mustExist opens an existing one", true, false, true, 0, "XY23456789"},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string path = P("w" + std::to_string(i++));
    if (c.exists) WriteFile(path, "0123456789");
    OpenWriteOptions o;
    o.truncate = c.truncate;
    o.mustExist = c.mustExist;
    auto f = File::OpenWrite(path, o);
    if (c.err != 0) {
      ASSERT_FALSE(f.ok()) << c.what;
      EXPECT_EQ(f.status().code(), c.err) << c.what;
      EXPECT_NE(f.status().context().find(path), std::string::npos) << c.what;
      continue;
    }
    ASSERT_TRUE(f.ok()) << c.what << ": " << f.status().ToString();
    ASSERT_TRUE(f->WriteAt("XY", 2, 0).ok()) << c.what;
    ASSERT_TRUE(f->Close().ok()) << c.what;
    EXPECT_EQ(ReadFile(path), c.content) << c.what;
  }
}

// OpenRead failures carry errno and the path; noFollow refuses a link.
TEST_F(FileTest, OpenReadErrors) {
  WriteFile(P("t"), "x");
  ASSERT_EQ(::symlink("t", P("l").c_str()), 0);
  auto missing = File::OpenRead(P("none"), {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().code(), ENOENT);
  EXPECT_NE(missing.status().context().find(P("none")), std::string::npos);
  OpenReadOptions nf;
  nf.noFollow = true;
  auto link = File::OpenRead(P("l"), nf);
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.status().code(), ELOOP);
  EXPECT_TRUE(File::OpenRead(P("l"), {}).ok());  // followed by default
}

// Times set through the descriptor come back to 100 ns; a negative time is left alone; the
// creation time is the birth time, not the last write.
TEST_F(FileTest, TimesRoundTrip) {
  auto f = File::OpenWrite(P("t"), {});
  ASSERT_TRUE(f.ok());
  const int64_t atime = FileTimeFromUnix(1'500'000'000, 123'456'700);
  const int64_t mtime = FileTimeFromUnix(1'000'000'000, 987'654'300);
  ASSERT_TRUE(f->SetTimes(atime, mtime).ok());
  auto m = f->Meta();
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->lastAccessTime, atime);
  EXPECT_EQ(m->lastWriteTime, mtime);
  // ext4 and most local volumes keep a birth time: now, long after the mtime set above.
  EXPECT_GT(m->creationTime, mtime);

  const int64_t mtime2 = FileTimeFromUnix(1'200'000'000, 100);
  ASSERT_TRUE(f->SetTimes(-1, mtime2).ok());
  m = f->Meta();
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->lastAccessTime, atime);
  EXPECT_EQ(m->lastWriteTime, mtime2);
}

// Truncate sets the size; Allocate reserves blocks without changing it.
TEST_F(FileTest, TruncateAndAllocate) {
  auto f = File::OpenWrite(P("s"), {});
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->Truncate(12345).ok());
  EXPECT_EQ(f->Meta()->size, 12345);
  Status a = f->Allocate(4 << 20);
  ASSERT_TRUE(a.ok()) << a.ToString();  // ext4 pre-allocates
  EXPECT_EQ(f->Meta()->size, 12345);
  struct stat st;
  ASSERT_EQ(::stat(P("s").c_str(), &st), 0);
  EXPECT_GE(st.st_blocks * 512, 4 << 20);
  ASSERT_TRUE(f->Truncate(10).ok());
  EXPECT_EQ(f->Meta()->size, 10);
}

// Mode and owner change through the descriptor; identity matches the path's metadata.
TEST_F(FileTest, ModeOwnerIdentity) {
  auto f = File::OpenWrite(P("m"), {});
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->SetMode(0640).ok());
  EXPECT_EQ(f->Meta()->mode, 0640u);
  if (::geteuid() == 0) {
    ASSERT_TRUE(f->SetOwner(65534, 65534).ok());
    EXPECT_EQ(f->Meta()->uid, 65534u);
  }
  auto meta = GetMeta(P("m"), true);
  ASSERT_TRUE(meta.ok());
  EXPECT_TRUE(f->IsSame(*meta));
  WriteFile(P("other"), "");
  EXPECT_FALSE(f->IsSame(*GetMeta(P("other"), true)));
}

// A moved File owns the descriptor; the source is left closed.
TEST_F(FileTest, MoveTransfersOwnership) {
  auto f = File::OpenWrite(P("mv"), {});
  ASSERT_TRUE(f.ok());
  File a = std::move(f.value());
  EXPECT_FALSE(f->valid());
  ASSERT_TRUE(a.valid());
  File b;
  b = std::move(a);
  EXPECT_FALSE(a.valid());
  EXPECT_TRUE(b.WriteAt("z", 1, 0).ok());
}

// O_DIRECT on a disk-backed volume: aligned writes, aligned reads, and a read of the
// unaligned end of the file returns just the bytes that exist.
TEST_F(FileTest, DirectIoOnDisk) {
  if (!testing::DirectOpenWorks(dir_.path())) GTEST_SKIP() << "no O_DIRECT below " << dir_.path();
  const size_t size = 3 * 4096;
  std::string data = Pattern(size, 7);
  auto buf = MakeAligned(size);
  std::memcpy(buf.get(), data.data(), size);
  OpenWriteOptions wo;
  wo.direct = true;
  auto w = File::OpenWrite(P("d"), wo);
  ASSERT_TRUE(w.ok()) << w.status().ToString();
  EXPECT_TRUE(w->direct());
  ASSERT_TRUE(w->WriteAt(buf.get(), size, 0).ok());
  ASSERT_TRUE(w->Truncate(size - 100).ok());  // unaligned end of file
  ASSERT_TRUE(w->Close().ok());

  OpenReadOptions ro;
  ro.direct = true;
  auto r = File::OpenRead(P("d"), ro);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  auto in = MakeAligned(4 * 4096);
  auto n = r->ReadAt(in.get(), 4 * 4096, 0);
  ASSERT_TRUE(n.ok()) << n.status().ToString();
  ASSERT_EQ(*n, size - 100);
  EXPECT_EQ(std::string(in.get(), *n), data.substr(0, size - 100));
}

// A file system without non-buffered I/O refuses it with EINVAL (procfs does on every kernel;
// tmpfs accepts O_DIRECT since Linux 6.6).
TEST_F(FileTest, DirectIoRefusedWithEinval) {
  OpenReadOptions ro;
  ro.direct = true;
  auto r = File::OpenRead("/proc/version", ro);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().code(), EINVAL);
}

// Attributes synthesised for each kind of entry, with and without following links.
TEST_F(FileTest, GetMetaAttributes) {
  WriteFile(P("file"), "12345");
  WriteFile(P("ro"), "1");
  ASSERT_EQ(::chmod(P("ro").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(P("dir").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("file", P("lfile").c_str()), 0);
  ASSERT_EQ(::symlink("dir", P("ldir").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", P("ldangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  const uint32_t kLink = FILEATTR_REPARSE_POINT;
  struct Case {
    const char* name;
    bool follow;
    uint32_t attributes;
    uint32_t tag;
    int64_t size;
    bool special;
  } cases[] = {
      {"file", false, FILEATTR_NORMAL, 0, 5, false},           // plain file is NORMAL
      {"ro", false, FILEATTR_READONLY, 0, 1, false},           // owner write bit clear
      {"dir", false, FILEATTR_DIRECTORY, 0, 0, false},         // directories size 0
      {"lfile", false, kLink, REPARSE_TAG_SYMLINK, 0, false},  // link to a file
      {"ldir", false, kLink | FILEATTR_DIRECTORY, REPARSE_TAG_SYMLINK, 0, false},
      {"ldangling", false, kLink, REPARSE_TAG_SYMLINK, 0, false},  // target missing
      {"lfile", true, FILEATTR_NORMAL, 0, 5, false},               // followed: the file
      {"ldir", true, FILEATTR_DIRECTORY, 0, 0, false},             // followed: the dir
      {"fifo", false, FILEATTR_NORMAL, 0, 0, true},                // marked special
  };
  for (const auto& c : cases) {
    auto m = GetMeta(P(c.name), c.follow);
    ASSERT_TRUE(m.ok()) << c.name << ": " << m.status().ToString();
    EXPECT_EQ(m->attributes, c.attributes) << c.name << " follow=" << c.follow;
    EXPECT_EQ(m->reparseTag, c.tag) << c.name;
    EXPECT_EQ(m->size, c.size) << c.name;
    EXPECT_EQ(m->special, c.special) << c.name;
  }
  auto dangling = GetMeta(P("ldangling"), true);
  ASSERT_FALSE(dangling.ok());
  EXPECT_EQ(dangling.status().code(), ENOENT);
  struct stat st;
  ASSERT_EQ(::stat(P("file").c_str(), &st), 0);
  auto m = GetMeta(P("file"), false);
  EXPECT_EQ(m->ino, st.st_ino);
  EXPECT_EQ(m->dev, st.st_dev);
  EXPECT_EQ(m->nlink, 1u);
}

// A directory of 2000 files, a name that is not UTF-8, a link and a subdirectory: every entry
// once, with its own metadata, names byte for byte.
TEST_F(FileTest, ListDirLargeAndBinaryNames) {
  std::string d = P("big");
  std::map<std::string, int64_t> want;  // name -> size
  for (int i = 0; i < 2000; ++i) {
    std::string name = "f" + std::to_string(i);
    WriteFile(d + "/" + name, std::string(static_cast<size_t>(i % 7), 'x'));
    want[name] = i % 7;
  }
  const std::string binary = "bad\xff\xfe\x80name";
  WriteFile(d + "/" + binary, "abc");
  want[binary] = 3;
  ASSERT_EQ(::symlink("f1", (d + "/link").c_str()), 0);
  want["link"] = 0;
  ASSERT_EQ(::mkdir((d + "/sub").c_str(), 0755), 0);
  want["sub"] = 0;

  std::vector<DirEntry> entries;
  Status s = ListDir(d, &entries);
  ASSERT_TRUE(s.ok()) << s.ToString();
  ASSERT_EQ(entries.size(), want.size());
  std::set<std::string> seen;
  for (const auto& e : entries) {
    ASSERT_TRUE(want.count(e.name)) << "unexpected entry " << e.name;
    EXPECT_TRUE(seen.insert(e.name).second) << "twice: " << e.name;
    EXPECT_EQ(e.meta.size, want[e.name]) << e.name;
    EXPECT_EQ(e.meta.isLink(), e.name == "link") << e.name;  // links are not followed
    EXPECT_EQ(e.meta.isDir(), e.name == "sub") << e.name;
  }
  EXPECT_TRUE(seen.count(binary));
}

// ListDir of something that is not a readable directory fails with the system error.
TEST_F(FileTest, ListDirErrors) {
  WriteFile(P("plain"), "");
  std::vector<DirEntry> entries;
  EXPECT_EQ(ListDir(P("missing"), &entries).code(), ENOENT);
  EXPECT_EQ(ListDir(P("plain"), &entries).code(), ENOTDIR);
  EXPECT_TRUE(entries.empty());
}

// Path operations on directories, files and links, and their failures.
TEST_F(FileTest, PathOperations) {
  ASSERT_TRUE(MakeDirectory(P("d"), 0750).ok());
  EXPECT_EQ(MakeDirectory(P("d")).code(), EEXIST);
  WriteFile(P("d/f"), "data");
  EXPECT_EQ(RemoveDir(P("d")).code(), ENOTEMPTY);
  ASSERT_TRUE(RenameFile(P("d/f"), P("g")).ok());
  EXPECT_EQ(ReadFile(P("g")), "data");
  EXPECT_TRUE(RemoveDir(P("d")).ok());

  // A link target longer than any first guess of a buffer comes back whole.
  std::string target(4000, 'a');
  for (size_t i = 100; i < target.size(); i += 100) target[i] = '/';
  ASSERT_TRUE(CreateSymlink(target, P("long")).ok());
  auto back = ReadSymlink(P("long"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, target);
  EXPECT_EQ(CreateSymlink("x", P("long")).code(), EEXIST);
  EXPECT_EQ(ReadSymlink(P("g")).status().code(), EINVAL);  // not a link

  // Removing a link leaves its target.
  ASSERT_TRUE(CreateSymlink("g", P("lg")).ok());
  ASSERT_TRUE(RemoveFile(P("lg")).ok());
  EXPECT_EQ(ReadFile(P("g")), "data");
  EXPECT_EQ(RemoveFile(P("lg")).code(), ENOENT);
}

// Every entry operation works the same on a name inside an open directory as on a whole path,
// and keeps working on that directory after it was renamed (the walk does not re-resolve it).
TEST_F(FileTest, OperationsRelativeToAnOpenDirectory) {
  ASSERT_TRUE(MakeDirectory(P("top")).ok());
  auto top = Dir::Open(P("top"), false);
  ASSERT_TRUE(top.ok()) << top.status().ToString();
  const std::string d = "d", f = "d/f", g = "g", link = "l", none = "none";
  ASSERT_TRUE(MakeDirectory(PathAt(*top, d), 0750).ok());
  EXPECT_EQ(MakeDirectory(PathAt(*top, d)).code(), EEXIST);
  ASSERT_EQ(::rename(P("top").c_str(), P("moved").c_str()), 0);
  auto w = File::OpenWrite(PathAt(*top, f), {});
  ASSERT_TRUE(w.ok()) << w.status().ToString();
  ASSERT_TRUE(w->WriteAt("data", 4, 0).ok());
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(ReadFile(P("moved/d/f")), "data");
  EXPECT_EQ(GetMeta(PathAt(*top, f), false)->size, 4);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(ListDir(PathAt(*top, d), &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "f");
  ASSERT_TRUE(RenameFile(PathAt(*top, f), PathAt(*top, g)).ok());
  ASSERT_TRUE(CreateSymlink("g", PathAt(*top, link)).ok());
  EXPECT_EQ(ReadSymlink(PathAt(*top, link)).value(), "g");
  const int64_t when = FileTimeFromUnix(1'222'222'222, 0);
  ASSERT_TRUE(SetPathTimes(PathAt(*top, g), when, when).ok());
  EXPECT_EQ(GetMeta(P("moved/g"), false)->lastWriteTime, when);
  ASSERT_TRUE(SetPathMode(PathAt(*top, g), 0640).ok());
  EXPECT_EQ(GetMeta(P("moved/g"), false)->mode, 0640u);
  ASSERT_TRUE(RemoveFile(PathAt(*top, link)).ok());
  ASSERT_TRUE(RemoveFile(PathAt(*top, g)).ok());
  ASSERT_TRUE(RemoveDir(PathAt(*top, d)).ok());
  EXPECT_EQ(GetMeta(PathAt(*top, none), false).status().code(), ENOENT);
  EXPECT_TRUE(ListDir(P("moved"), &entries).ok());
}

// Opening a directory refuses what is not one, and a link unless links are followed.
TEST_F(FileTest, DirOpenRefusesNonDirectories) {
  WriteFile(P("plain"), "x");
  ASSERT_TRUE(MakeDirectory(P("real")).ok());
  ASSERT_TRUE(CreateSymlink("real", P("link")).ok());
  EXPECT_EQ(Dir::Open(P("plain"), true).status().code(), ENOTDIR);
  EXPECT_EQ(Dir::Open(P("missing"), true).status().code(), ENOENT);
  auto viaLink = Dir::Open(P("link"), false);
  EXPECT_FALSE(viaLink.ok());
  EXPECT_TRUE(viaLink.status().code() == ELOOP || viaLink.status().code() == ENOTDIR);
  EXPECT_TRUE(Dir::Open(P("link"), true).ok());
}

// Times, mode and owner of a link apply to the link itself; the target is untouched.
TEST_F(FileTest, LinkOwnAttributes) {
  WriteFile(P("t"), "x");
  ASSERT_EQ(::chmod(P("t").c_str(), 0600), 0);
  ASSERT_TRUE(CreateSymlink("t", P("l")).ok());
  auto before = GetMeta(P("t"), false);
  const int64_t when = FileTimeFromUnix(1'111'111'111, 500);
  ASSERT_TRUE(SetPathTimes(P("l"), when, when).ok());
  EXPECT_EQ(GetMeta(P("l"), false)->lastWriteTime, when);
  EXPECT_EQ(GetMeta(P("t"), false)->lastWriteTime, before->lastWriteTime);

  EXPECT_TRUE(SetPathMode(P("l"), 0777).ok());  // nothing to do for a link
  EXPECT_EQ(GetMeta(P("t"), false)->mode, 0600u);
  ASSERT_TRUE(SetPathMode(P("t"), 0604).ok());
  EXPECT_EQ(GetMeta(P("t"), false)->mode, 0604u);

  if (::geteuid() == 0) {
    ASSERT_TRUE(SetPathOwner(P("l"), 65534, 65534).ok());
    EXPECT_EQ(GetMeta(P("l"), false)->uid, 65534u);
    EXPECT_EQ(GetMeta(P("t"), false)->uid, 0u);
  }
  EXPECT_EQ(SetPathTimes(P("none"), when, when).code(), ENOENT);
}

}  // namespace
}  // namespace tvc::platform
