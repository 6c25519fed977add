// Temporary directories and small files for tests, on both systems. Paths are UTF-8 in the
// host's own form ("/tmp/..." on POSIX, "C:\...\Temp\..." on Windows).
#pragma once

#include <filesystem>
#include <string>

namespace tvc::testing {

class TempDir {
 public:
  // Created below $TMPDIR (or /tmp) on POSIX and below the user's temporary folder on Windows,
  // unless `parent` is given.
  explicit TempDir(const std::string& parent = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + the host's separator + name
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// Writes `data` to `path`, creating missing parent directories. Aborts the test on failure.
void WriteFile(const std::string& path, const std::string& data);
// The whole content of `path`; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Removes a tree (like rm -rf), read-only entries included; ignores errors.
void RemoveTree(const std::string& path);

// A UTF-8 path as std::filesystem takes it, and back (on Windows the narrow forms of
// std::filesystem would use the ANSI code page instead).
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8(const std::filesystem::path& p);

}  // namespace tvc::testing
