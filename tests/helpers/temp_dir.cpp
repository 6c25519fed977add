/*
 * Helpers for tests that use temporary directories and files, with paths held as UTF-8 strings and
 * converted through u8string for std::filesystem. `TempDir` picks a base directory: the given
 * parent, then TMPDIR, then the system temp directory, then /tmp. It makes up to 100 attempts at
 * creating a new random name there and removes the whole tree when destroyed. File writes create
 * any missing parent directories, and a failed write fails the test and aborts.
 */
#include "tests/helpers/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/random.h"

namespace fs = std::filesystem;

namespace tvc::testing {

// The bytes are taken as char8_t, so fs::path reads them as UTF-8 whatever the narrow encoding of
// the locale.
fs::path FsPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

TempDir::TempDir(const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    const char* t = std::getenv("TMPDIR");
    std::error_code ec;
    // A non-empty TMPDIR wins; the error_code form does not throw, and an error gives an empty
    // path.
    base = (t && *t) ? std::string(t) : Utf8(fs::temp_directory_path(ec));
    if (base.empty()) base = "/tmp";
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char rnd[6] = {};
    (void)platform::SystemRandomBytes(rnd, sizeof rnd);
    char name[32];
    // Six bytes give twelve hex digits, for example tvc-test-0a1b2c3d4e5f, which fits in `name`.
    std::snprintf(name, sizeof name, "tvc-test-%02x%02x%02x%02x%02x%02x", rnd[0], rnd[1], rnd[2],
                  rnd[3], rnd[4], rnd[5]);
    std::string candidate = platform::AppendPath(base, name);
    // Created exclusively: a directory of that name that exists already belongs to another.
    if (platform::MakeDirectory(candidate, 0700).ok()) {
      path_ = candidate;
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary directory below " << base;
  std::abort();
}

TempDir::~TempDir() {
  RemoveTree(path_);
}

std::string TempDir::operator/(const std::string& name) const {
  return platform::AppendPath(path_, name);
}

void WriteFile(const std::string& path, const std::string& data) {
  fs::path p = FsPath(path);
  std::error_code ec;
  // Errors here are ignored; a parent directory that cannot be made shows up as the write failure
  // below.
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
    std::abort();
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened yields an empty string.
  ss << in.rdbuf();
  return ss.str();
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  fs::path root = FsPath(path);
  // Read-only entries are made writable first: POSIX keeps directories without write
  // permission from being emptied, Windows refuses to delete read-only files.
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped because fs::permissions follows them and would change targets outside
    // the tree.
    if (!it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The iterator visits only entries inside the root, so the root itself is made writable here to
  // let its entries be removed.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  // Errors are ignored, so a tree that cannot be fully removed does not fail the test.
  fs::remove_all(root, ec);
}

}  // namespace tvc::testing
