#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>

#include "platform/xattr.h"

namespace tvc::platform {
namespace {

// Enough for the records tvc stores (a verification record is at most 1 KiB), so that the
// common read is one call; larger values take a size query first.
constexpr size_t kFirstTry = 4096;
// Values that keep growing between the size query and the read are given up after this many
// rounds (ERANGE), rather than chased for ever.
constexpr int kMaxRounds = 8;

Status Error(int err, const char* what, const std::string& path, std::string_view name) {
  return Status::Error(err, std::string(what) + " " + std::string(name) + " " + path);
}

// A name with a NUL byte would be cut short by the C interface and address another attribute.
bool ValidName(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos;
}

// Calls `query(buffer, size)` (an l*xattr reader returning a length or -1) until the whole
// value fits: first into kFirstTry bytes, then at the size the kernel reports.
template <typename Query>
int ReadGrowing(Query query, std::string* out) {
  out->resize(kFirstTry);
  for (int round = 0; round < kMaxRounds; ++round) {
    ssize_t n = query(out->data(), out->size());
    if (n >= 0) {
      out->resize(static_cast<size_t>(n));
      return 0;
    }
    if (errno != ERANGE) return errno;
    n = query(nullptr, 0);  // the current size
    if (n < 0) return errno;
    out->resize(static_cast<size_t>(n) + 1);  // one spare byte tells "fits" from "grew again"
  }
  return ERANGE;
}

}  // namespace

bool IsXattrAbsent(const Status& s) {
  return s.code() == ENODATA;
}

bool IsXattrUnsupported(const Status& s) {
  return s.code() == ENOTSUP || s.code() == EOPNOTSUPP;
}

Status GetXattr(const std::string& path, std::string_view name, std::string* value) {
  value->clear();
  if (!ValidName(name)) return Error(EINVAL, "getxattr", path, name);
  std::string n(name);
  int err = ReadGrowing(
      [&](char* buf, size_t size) { return ::lgetxattr(path.c_str(), n.c_str(), buf, size); },
      value);
  if (err == 0) return Status::Ok();
  value->clear();
  return Error(err, "getxattr", path, name);
}

Status SetXattr(const std::string& path, std::string_view name, std::string_view value,
                XattrSetMode mode) {
  if (!ValidName(name)) return Error(EINVAL, "setxattr", path, name);
  int flags = mode == XattrSetMode::kCreateOnly    ? XATTR_CREATE
              : mode == XattrSetMode::kReplaceOnly ? XATTR_REPLACE
                                                   : 0;
  std::string n(name);
  if (::lsetxattr(path.c_str(), n.c_str(), value.data(), value.size(), flags) != 0)
    return Error(errno, "setxattr", path, name);
  return Status::Ok();
}

Status RemoveXattr(const std::string& path, std::string_view name) {
  if (!ValidName(name)) return Error(EINVAL, "removexattr", path, name);
  std::string n(name);
  if (::lremovexattr(path.c_str(), n.c_str()) != 0) return Error(errno, "removexattr", path, name);
  return Status::Ok();
}

Status ListXattrs(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  std::string raw;
  int err = ReadGrowing(
      [&](char* buf, size_t size) { return ::llistxattr(path.c_str(), buf, size); }, &raw);
  if (err != 0) return Status::Error(err, "listxattr " + path);
  // The kernel returns the names one after the other, each ended by a NUL.
  for (size_t at = 0; at < raw.size();) {
    size_t end = raw.find('\0', at);
    if (end == std::string::npos) end = raw.size();
    if (end > at) names->emplace_back(raw, at, end - at);
    at = end + 1;
  }
  return Status::Ok();
}

}  // namespace tvc::platform
