#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/xattr.h"
#include "tests/helpers/temp_dir.h"
#include "tests/platform/io_test_util.h"
#include "tests/platform/mount_util.h"

namespace tvc::platform {
namespace {

using testing::DiskTempParent;
using testing::ScopedMount;
using testing::TempDir;
using testing::WriteFile;

class XattrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(file_, "content");
    std::string probe;
    Status s = GetXattr(file_, "user.probe", &probe);
    if (IsXattrUnsupported(s)) GTEST_SKIP() << dir_.path() << " keeps no user attributes";
  }
  TempDir dir_{DiskTempParent()};
  std::string file_ = dir_ / "f";
};

// The handle forms do what the path forms do, on the open file: set, get (whole and into a
// buffer), list, remove, with "absent" told apart.
TEST_F(XattrTest, HandleFormsMatchPathForms) {
  auto f = File::OpenWrite(file_, {.truncate = false, .mustExist = true});
  ASSERT_TRUE(f.ok());
  NativeHandle h = f->native();
  std::string value("bin\0ary", 7);
  ASSERT_TRUE(SetXattr(h, "user.h", value).ok());
  std::string viaPath;
  ASSERT_TRUE(GetXattr(file_, "user.h", &viaPath).ok());
  EXPECT_EQ(viaPath, value);
  std::string viaHandle;
  ASSERT_TRUE(GetXattr(h, "user.h", &viaHandle).ok());
  EXPECT_EQ(viaHandle, value);
  char buf[16];
  auto n = GetXattr(h, "user.h", buf, sizeof buf);
  ASSERT_TRUE(n.ok()) << n.status().ToString();
  EXPECT_EQ(std::string(buf, *n), value);
  std::vector<std::string> names;
  ASSERT_TRUE(ListXattrs(h, &names).ok());
  EXPECT_EQ(std::count(names.begin(), names.end(), "user.h"), 1);
  EXPECT_EQ(SetXattr(h, "user.h", "x", XattrSetMode::kCreateOnly).code(), EEXIST);
  ASSERT_TRUE(RemoveXattr(h, "user.h").ok());
  EXPECT_TRUE(IsXattrAbsent(GetXattr(h, "user.h", &viaHandle)));
  EXPECT_TRUE(IsXattrAbsent(RemoveXattr(h, "user.h")));
}

// Reading into a buffer that is too small fails with the range error instead of returning a
// cut value; a zero capacity does not turn into a size query that "succeeds".
TEST_F(XattrTest, HandleReadIntoSmallBuffer) {
  auto f = File::OpenRead(file_, {});
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(SetXattr(file_, "user.long", "0123456789").ok());
  ASSERT_TRUE(SetXattr(file_, "user.empty", "").ok());
  char buf[4];
  EXPECT_EQ(GetXattr(f->native(), "user.long", buf, sizeof buf).status().code(), ERANGE);
  EXPECT_EQ(GetXattr(f->native(), "user.long", buf, 0).status().code(), ERANGE);
  auto empty = GetXattr(f->native(), "user.empty", buf, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, 0u);
}

// Values are stored and read back byte for byte, including NUL bytes and the empty value, and
// a second set replaces the first.
TEST_F(XattrTest, SetThenGetRoundTrip) {
  struct {
    const char* what;
    std::string value;
  } cases[] = {
      {"text", "{done=1, xxh3=00}"},
      {"binary with NUL", std::string("a\0b\xff", 4)},
      {"empty", ""},
      {"3000 bytes", std::string(3000, 'v')},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetXattr(file_, "user.tv_verify", c.value).ok()) << c.what;
    std::string back = "stale";
    Status s = GetXattr(file_, "user.tv_verify", &back);
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.ToString();
    EXPECT_EQ(back, c.value) << c.what;
  }
}

// A missing attribute is "absent", not "unsupported", and leaves the output empty; removing
// one that is missing says the same.
TEST_F(XattrTest, AbsentAttribute) {
  std::string value = "stale";
  Status s = GetXattr(file_, "user.none", &value);
  EXPECT_TRUE(IsXattrAbsent(s)) << s.ToString();
  EXPECT_FALSE(IsXattrUnsupported(s));
  EXPECT_EQ(value, "");
  Status r = RemoveXattr(file_, "user.none");
  EXPECT_TRUE(IsXattrAbsent(r)) << r.ToString();
}

// A missing file is an ordinary error naming the path, neither absent nor unsupported.
TEST_F(XattrTest, MissingFileIsAnError) {
  std::string value;
  std::string missing = dir_ / "missing";
  Status s = GetXattr(missing, "user.tv_verify", &value);
  EXPECT_EQ(s.code(), ENOENT);
  EXPECT_FALSE(IsXattrAbsent(s));
  EXPECT_FALSE(IsXattrUnsupported(s));
  EXPECT_NE(s.context().find(missing), std::string::npos) << s.context();
  EXPECT_EQ(SetXattr(missing, "user.a", "x").code(), ENOENT);
}

// The create-only and replace-only modes refuse what they must and do what they may.
TEST_F(XattrTest, SetModes) {
  Status s = SetXattr(file_, "user.a", "1", XattrSetMode::kReplaceOnly);
  EXPECT_TRUE(IsXattrAbsent(s)) << s.ToString();
  ASSERT_TRUE(SetXattr(file_, "user.a", "2", XattrSetMode::kCreateOnly).ok());
  EXPECT_EQ(SetXattr(file_, "user.a", "3", XattrSetMode::kCreateOnly).code(), EEXIST);
  ASSERT_TRUE(SetXattr(file_, "user.a", "4", XattrSetMode::kReplaceOnly).ok());
  std::string v;
  ASSERT_TRUE(GetXattr(file_, "user.a", &v).ok());
  EXPECT_EQ(v, "4");
}

// Listing shows every set name once; a removed name disappears.
TEST_F(XattrTest, ListAndRemove) {
  ASSERT_TRUE(SetXattr(file_, "user.one", "1").ok());
  ASSERT_TRUE(SetXattr(file_, "user.two", "22").ok());
  std::vector<std::string> names;
  ASSERT_TRUE(ListXattrs(file_, &names).ok());
  EXPECT_EQ(std::count(names.begin(), names.end(), "user.one"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "user.two"), 1);
  ASSERT_TRUE(RemoveXattr(file_, "user.one").ok());
  ASSERT_TRUE(ListXattrs(file_, &names).ok());
  EXPECT_EQ(std::count(names.begin(), names.end(), "user.one"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "user.two"), 1);
}

// Names that the C interface would cut short or cannot take are refused before any call.
TEST_F(XattrTest, InvalidNames) {
  std::string v;
  EXPECT_EQ(GetXattr(file_, "", &v).code(), EINVAL);
  EXPECT_EQ(SetXattr(file_, std::string_view("user.a\0b", 8), "x").code(), EINVAL);
  EXPECT_TRUE(IsXattrAbsent(GetXattr(file_, "user.a", &v)));  // nothing was set as "user.a"
  EXPECT_EQ(RemoveXattr(file_, std::string_view("user.a\0", 7)).code(), EINVAL);
}

// A symbolic link is never followed: reading through it does not see the target's attribute,
// and setting one on it fails without touching the target.
TEST_F(XattrTest, SymbolicLinkIsNotFollowed) {
  std::string link = dir_ / "link";
  ASSERT_EQ(::symlink(file_.c_str(), link.c_str()), 0);
  ASSERT_TRUE(SetXattr(file_, "user.t", "target").ok());
  std::string v;
  Status s = GetXattr(link, "user.t", &v);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(v, "");
  EXPECT_FALSE(SetXattr(link, "user.t", "via link").ok());
  ASSERT_TRUE(GetXattr(file_, "user.t", &v).ok());
  EXPECT_EQ(v, "target");
}

// Setting an attribute leaves the file's last-write time as it was, so a verification record
// does not make the copy look modified.
TEST_F(XattrTest, SetKeepsLastWriteTime) {
  auto f = File::OpenWrite(file_, {.truncate = false, .mustExist = true});
  ASSERT_TRUE(f.ok());
  constexpr int64_t kOld = 119600064000000000;  // 1980-01-01
  ASSERT_TRUE(f->SetTimes(-1, kOld).ok());
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(SetXattr(file_, "user.tv_verify", "{done}").ok());
  auto meta = GetMeta(file_, false);
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->lastWriteTime, kOld);
}

// Values larger than the first read buffer are read whole (on a tmpfs of our own, which takes
// values up to 64 KiB where ext4 stops at one block).
TEST(XattrLarge, ValueLargerThanFirstBuffer) {
  ScopedMount mnt("tmpfs", "size=1m");
  if (!mnt.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  std::string file = mnt / "f";
  WriteFile(file, "x");
  std::string big(60000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Status set = SetXattr(file, "user.big", big);
  if (IsXattrUnsupported(set)) GTEST_SKIP() << "this kernel's tmpfs keeps no user attributes";
  ASSERT_TRUE(set.ok()) << set.ToString();
  std::string back;
  ASSERT_TRUE(GetXattr(file, "user.big", &back).ok());
  EXPECT_EQ(back, big);
}

// A file system without user attributes (ramfs) answers "unsupported", not "absent", for
// reading, writing and removing; listing works and finds nothing.
TEST(XattrUnsupported, RamfsSaysUnsupported) {
  ScopedMount mnt("ramfs", nullptr);
  if (!mnt.mounted()) GTEST_SKIP() << "cannot mount a ramfs here (needs root)";
  std::string file = mnt / "f";
  WriteFile(file, "x");
  std::string v;
  Status get = GetXattr(file, "user.tv_verify", &v);
  EXPECT_TRUE(IsXattrUnsupported(get)) << get.ToString();
  EXPECT_FALSE(IsXattrAbsent(get));
  EXPECT_TRUE(IsXattrUnsupported(SetXattr(file, "user.tv_verify", "{}")));
  EXPECT_TRUE(IsXattrUnsupported(RemoveXattr(file, "user.tv_verify")));
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(ListXattrs(file, &names).ok());
  EXPECT_EQ(std::count(names.begin(), names.end(), "user.tv_verify"), 0);
}

}  // namespace
}  // namespace tvc::platform
