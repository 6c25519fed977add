#include "path/posix_path.h"

#include <cinttypes>
#include <cstdio>
#include <random>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/probe_file.h"
#include "platform/random.h"

namespace tvc {
namespace {

std::string_view TrimTrailing(std::string_view path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.substr(0, path.empty() ? 0 : 1);  // "/" or ""
  return path.substr(0, end + 1);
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
  size_t skip = name.find_first_not_of('/');
  name.remove_prefix(skip == std::string_view::npos ? name.size() : skip);
  std::string out(TrimTrailing(dir));
  if (out != "/") out += '/';
  out.append(name);
  return out;
}

bool ParentDir(std::string_view path, std::string& out) {
  std::string_view trimmed = TrimTrailing(path);
  size_t slash = trimmed.rfind('/');
  if (trimmed == "/" || slash == std::string_view::npos) {
    out = std::string(path);
    return false;
  }
  out = std::string(TrimTrailing(trimmed.substr(0, slash + 1)));
  return true;
}

std::string BaseName(std::string_view path) {
  std::string_view trimmed = TrimTrailing(path);
  if (trimmed == "/") return "/";
  size_t slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

bool HasTrailingSep(std::string_view path) {
  return !path.empty() && path.back() == '/';
}

std::string StripTrailingSep(std::string_view path) {
  return std::string(TrimTrailing(path));
}

std::string WithTrailingSep(std::string_view path) {
  std::string out(path);
  if (!out.empty() && out.back() != '/') out += '/';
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
