#include "path/posix_path.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/probe_file.h"
#include "platform/random.h"

namespace tvc {
namespace {

using platform::IsPathSep;
using platform::kPathSep;

// `path` without its final separators, never shorter than its root ("/" stays "/"; on
// Windows "C:\" stays "C:\").
std::string_view TrimTrailing(std::string_view path) {
  size_t keep = std::max<size_t>(platform::PathRootLength(path), path.empty() ? 0 : 1);
  size_t end = path.size();
  while (end > keep && IsPathSep(path[end - 1])) --end;
  return path.substr(0, end);
}

// Position of the last separator in `path`, npos when there is none.
size_t LastSep(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsPathSep(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

// Whether `path` is a root and nothing more ("/"; "C:\" or "\\server\share" on Windows).
bool IsRoot(std::string_view path) {
  return !path.empty() && platform::IsRootPath(path);
}

uint64_t RandomName() {
  uint64_t v = 0;
  if (!platform::SystemRandomBytes(&v, sizeof v)) {
    std::random_device rd;  // the system generator failed; any unpredictable value will do
    v = (uint64_t{rd()} << 32) ^ rd();
  }
  return v;
}

}  // namespace

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  while (!name.empty() && IsPathSep(name.front())) name.remove_prefix(1);
  std::string out(TrimTrailing(dir));
  if (!IsPathSep(out.back())) out += kPathSep;
  out.append(name);
  return out;
}

bool ParentDir(std::string_view path, std::string& out) {
  std::string_view trimmed = TrimTrailing(path);
  size_t slash = LastSep(trimmed);
  if (IsRoot(trimmed) || slash == std::string_view::npos) {
    out = std::string(path);
    return false;
  }
  out = std::string(TrimTrailing(trimmed.substr(0, slash + 1)));
  return true;
}

std::string BaseName(std::string_view path) {
  std::string_view trimmed = TrimTrailing(path);
  if (IsRoot(trimmed)) return std::string(trimmed);
  size_t slash = LastSep(trimmed);
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

bool HasTrailingSep(std::string_view path) {
  return !path.empty() && IsPathSep(path.back());
}

std::string StripTrailingSep(std::string_view path) {
  return std::string(TrimTrailing(path));
}

std::string WithTrailingSep(std::string_view path) {
  std::string out(path);
  if (!out.empty() && !IsPathSep(out.back())) out += kPathSep;
  return out;
}

Status ForceCreateDir(const std::string& dir) {
  return platform::MakeDirectories(dir);
}

bool IsDirWritable(const std::string& dir) {
  // A clash with an existing name is possible only by chance; try a few names before
  // concluding the directory does not take new files.
  for (int attempt = 0; attempt < 3; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "quarn-%" PRIx64, RandomName());
    std::string probe = JoinPath(dir, name);
    Status s = platform::CreateEmptyFile(probe);
    if (s.ok()) {
      // Deletion does not fail transiently on POSIX (no sharing locks), so one attempt; a
      // leftover probe does not change the answer.
      (void)platform::RemoveFile(probe);
      return true;
    }
    if (!platform::IsError(s.code(), platform::Err::kExists)) return false;
  }
  return false;
}

}  // namespace tvc
