// A temporary directory for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace tvc::testing {

class TempDir {
 public:
  // Created below $TMPDIR (or /tmp) unless `parent` is given.
  explicit TempDir(const std::string& parent = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `data` to `path`, creating missing parent directories. Aborts the test on failure.
void WriteFile(const std::string& path, const std::string& data);
// The whole content of `path`; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Removes a tree (like rm -rf); ignores errors.
void RemoveTree(const std::string& path);

}  // namespace tvc::testing
