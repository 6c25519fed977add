// Path forms, text conversion at the system boundary and per-user directories as Windows has
// them (tests of the Windows back-end's own pieces).
#include <gtest/gtest.h>

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/path_at.h"
#include "platform/path_style.h"
#include "platform/win32/win_util.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::platform {
namespace {

// Roots of drive, network and long-path forms, with either separator.
TEST(PathStyle, WindowsRoots) {
  struct Case {
    const char* path;
    size_t root;
  } cases[] = {
      {"C:\\", 3},
      {"C:\\a\\b", 3},
      {"C:/a", 3},
      {"C:", 2},
      {"C:rel", 2},
      {"\\\\srv\\share", 11},
      {"\\\\srv\\share\\", 12},
      {"\\\\srv\\share\\dir", 12},
      {"\\\\?\\C:\\x", 7},
      {"\\\\?\\UNC\\srv\\share\\x", 18},
      {"\\top", 1},
      {"rel\\x", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PathRootLength(c.path), c.root) << c.path;
  EXPECT_TRUE(IsRootPath("C:\\"));
  EXPECT_TRUE(IsRootPath("\\\\srv\\share"));
  EXPECT_FALSE(IsRootPath("C:\\a"));
  EXPECT_EQ(StripTrailingSeps("C:\\"), "C:\\");
  EXPECT_EQ(StripTrailingSeps("C:\\a\\\\"), "C:\\a");
  EXPECT_EQ(AppendPath("C:\\a", "b"), "C:\\a\\b");
  EXPECT_TRUE(HasDirPart("a/b"));
  EXPECT_TRUE(kSlashOptions);
}

// Every path reaches the system behind the long-path prefix, with "/" turned into "\",
// repeated separators merged and dot components resolved.
TEST(SystemPath, LongPathForms) {
  struct Case {
    const char* in;
    const wchar_t* out;
  } cases[] = {
      {"C:\\a\\b", L"\\\\?\\C:\\a\\b"},
      {"C:/a//b/", L"\\\\?\\C:\\a\\b\\"},
      {"C:\\a\\..\\b", L"\\\\?\\C:\\b"},
      {"\\\\srv\\share\\x", L"\\\\?\\UNC\\srv\\share\\x"},
      {"\\\\?\\C:\\keep. ", L"\\\\?\\C:\\keep. "},
      // Trailing dots and blanks are kept: the prefix stops the system from stripping them.
      {"C:\\name. ", L"\\\\?\\C:\\name. "},
  };
  for (const auto& c : cases) {
    auto r = win32::SystemPath(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r.value(), c.out) << c.in;
  }
  std::string deep = "C:";
  for (int i = 0; i < 40; ++i) deep += "\\component-of-a-long-path";
  auto r = win32::SystemPath(deep);
  ASSERT_TRUE(r.ok());
  EXPECT_GT(r->size(), 1000u);  // far beyond MAX_PATH, never cut
  EXPECT_FALSE(win32::SystemPath("bad\xff").ok());
}

// Inside an open directory a name is one component; "." is the directory and ".." its present
// parent, as the POSIX *at() calls read them, and a volume's root is its own parent.
TEST(SystemPath, NamesInsideAnOpenDirectory) {
  testing::TempDir t;
  ASSERT_TRUE(MakeDirectories(t / "a\\b").ok());
  auto dir = Dir::Open(t / "a\\b", true);
  ASSERT_TRUE(dir.ok());
  auto self = win32::SystemPathAt(PathAt::Itself(dir.value()));
  auto dot = win32::SystemPathAt(PathAt(dir.value(), "."));
  auto up = win32::SystemPathAt(PathAt(dir.value(), ".."));
  auto child = win32::SystemPathAt(PathAt(dir.value(), "c.txt"));
  ASSERT_TRUE(self.ok() && dot.ok() && up.ok() && child.ok());
  EXPECT_EQ(dot.value(), self.value());
  EXPECT_EQ(up.value() + L"b", self.value());
  EXPECT_EQ(child.value(), self.value() + L"\\c.txt");
  EXPECT_FALSE(win32::SystemPathAt(PathAt(dir.value(), "x\\y")).ok());
  EXPECT_FALSE(win32::SystemPathAt(PathAt(dir.value(), "x/y")).ok());

  auto root = Dir::Open("C:\\", true);
  ASSERT_TRUE(root.ok());
  auto rootUp = win32::SystemPathAt(PathAt(root.value(), ".."));
  ASSERT_TRUE(rootUp.ok());
  EXPECT_EQ(rootUp.value(), L"\\\\?\\C:\\");
}

// UTF-8 and UTF-16 convert both ways without loss, unpaired surrogates included (NTFS names
// may hold them), and malformed UTF-8 is refused rather than guessed.
TEST(SystemText, RoundTripsEveryName) {
  const std::wstring names[] = {L"plain",
                                L"\u00e9t\u00e9",
                                L"\u65e5\u672c",
                                L"\U0001F600",
                                std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x",
                                std::wstring(L"y") + static_cast<wchar_t>(0xDC01)};
  for (const std::wstring& w : names) {
    std::string u = win32::Narrow(w);
    std::wstring back;
    ASSERT_TRUE(win32::Widen(u, &back));
    EXPECT_EQ(back, w);
  }
  EXPECT_EQ(win32::Narrow(L"\u00e9"), "\xc3\xa9");
  std::wstring out;
  EXPECT_FALSE(win32::Widen("\xc3", &out));              // cut sequence
  EXPECT_FALSE(win32::Widen("\xc0\x80", &out));          // overlong
  EXPECT_FALSE(win32::Widen("\xf4\x90\x80\x80", &out));  // above U+10FFFF
}

// AbsolutePath resolves against the current directory and keeps a trailing separator.
TEST(Fs, AbsolutePathWindowsForms) {
  auto r = AbsolutePath("C:\\a\\b\\..\\c");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "C:\\a\\c");
  r = AbsolutePath("C:/x/");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "C:\\x\\");
  r = AbsolutePath("rel");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), AppendPath(CurrentDir(), "rel"));
  EXPECT_FALSE(FileNamesCaseSensitive());
}

// Settings live beside the executable unless it sits in a protected folder; the user folder
// is the roaming application data joined with the executable's folder name.
TEST(Dirs, WindowsPlaces) {
  std::string exe = ExecutableDir();
  ASSERT_FALSE(exe.empty());
  EXPECT_GT(PathRootLength(exe), 0u);
  EXPECT_FALSE(ExecutableDirIsProtected());  // the build tree is an ordinary folder
  std::string cfg = UserConfigDir();
  size_t slash = exe.find_last_of('\\');
  EXPECT_TRUE(cfg.ends_with("\\" + exe.substr(slash + 1))) << cfg;
  EXPECT_EQ(UserStateDir(), cfg);
  EXPECT_TRUE(RuntimeDir().ends_with("\\tvc\\run")) << RuntimeDir();
}

}  // namespace
}  // namespace tvc::platform
