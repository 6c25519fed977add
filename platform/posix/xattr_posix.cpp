// Extended attributes by path (l*xattr, links not followed) and by descriptor (f*xattr): one
// implementation for both, parameterised by the target.
#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>

#include "platform/posix/file_util_posix.h"
#include "platform/xattr.h"

namespace tvc::platform {
namespace {

// Enough for the records tvc stores (a verification record is at most 1 KiB), so that the
// common read is one call; larger values take a size query first.
constexpr size_t kFirstTry = 4096;
// Values that keep growing between the size query and the read are given up after this many
// rounds (ERANGE), rather than chased for ever.
constexpr int kMaxRounds = 8;

// An entry named by path; symbolic links are not followed.
struct PathTarget {
  const std::string& path;
  ssize_t Get(const char* n, void* b, size_t s) const { return ::lgetxattr(path.c_str(), n, b, s); }
  int Set(const char* n, const void* v, size_t s, int f) const {
    return ::lsetxattr(path.c_str(), n, v, s, f);
  }
  int Remove(const char* n) const { return ::lremovexattr(path.c_str(), n); }
  ssize_t List(char* b, size_t s) const { return ::llistxattr(path.c_str(), b, s); }
  const std::string& Describe() const { return path; }
};

// An open descriptor.
struct FdTarget {
  int fd;
  ssize_t Get(const char* n, void* b, size_t s) const { return ::fgetxattr(fd, n, b, s); }
  int Set(const char* n, const void* v, size_t s, int f) const {
    return ::fsetxattr(fd, n, v, s, f);
  }
  int Remove(const char* n) const { return ::fremovexattr(fd, n); }
  ssize_t List(char* b, size_t s) const { return ::flistxattr(fd, b, s); }
  std::string Describe() const { return "fd"; }
};

template <typename Target>
Status Error(int err, const char* what, const Target& t, std::string_view name) {
  std::string context(what);
  if (!name.empty()) context.append(" ").append(name);
  return Status::Error(err, context.append(" ").append(t.Describe()));
}

// A name with a NUL byte would be cut short by the C interface and address another attribute.
bool ValidName(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos;
}

// Calls `query(buffer, size)` (an *xattr reader returning a length or -1) until the whole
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

template <typename Target>
Status Get(const Target& t, std::string_view name, std::string* value) {
  value->clear();
  if (!ValidName(name)) return Error(EINVAL, "getxattr", t, name);
  std::string n(name);
  int err = ReadGrowing([&](char* buf, size_t size) { return t.Get(n.c_str(), buf, size); }, value);
  if (err == 0) return Status::Ok();
  value->clear();
  return Error(err, "getxattr", t, name);
}

template <typename Target>
Status Set(const Target& t, std::string_view name, std::string_view value, XattrSetMode mode) {
  if (!ValidName(name)) return Error(EINVAL, "setxattr", t, name);
  int flags = mode == XattrSetMode::kCreateOnly    ? XATTR_CREATE
              : mode == XattrSetMode::kReplaceOnly ? XATTR_REPLACE
                                                   : 0;
  std::string n(name);
  if (t.Set(n.c_str(), value.data(), value.size(), flags) != 0)
    return Error(errno, "setxattr", t, name);
  return Status::Ok();
}

template <typename Target>
Status Remove(const Target& t, std::string_view name) {
  if (!ValidName(name)) return Error(EINVAL, "removexattr", t, name);
  std::string n(name);
  if (t.Remove(n.c_str()) != 0) return Error(errno, "removexattr", t, name);
  return Status::Ok();
}

template <typename Target>
Status List(const Target& t, std::vector<std::string>* names) {
  names->clear();
  std::string raw;
  int err = ReadGrowing([&](char* buf, size_t size) { return t.List(buf, size); }, &raw);
  if (err != 0) return Error(err, "listxattr", t, {});
  // The kernel returns the names one after the other, each ended by a NUL.
  for (size_t at = 0; at < raw.size();) {
    size_t end = raw.find('\0', at);
    if (end == std::string::npos) end = raw.size();
    if (end > at) names->emplace_back(raw, at, end - at);
    at = end + 1;
  }
  return Status::Ok();
}

FdTarget Fd(NativeHandle h) {
  return FdTarget{posix::Fd(h)};
}

}  // namespace

bool IsXattrAbsent(const Status& s) {
  return s.code() == ENODATA;
}

bool IsXattrUnsupported(const Status& s) {
  return s.code() == ENOTSUP || s.code() == EOPNOTSUPP;
}

Status GetXattr(const std::string& path, std::string_view name, std::string* value) {
  return Get(PathTarget{path}, name, value);
}
Status GetXattr(NativeHandle handle, std::string_view name, std::string* value) {
  return Get(Fd(handle), name, value);
}

Result<size_t> GetXattr(NativeHandle handle, std::string_view name, void* buf, size_t capacity) {
  FdTarget t = Fd(handle);
  if (!ValidName(name)) return Error(EINVAL, "getxattr", t, name);
  std::string n(name);
  // A zero capacity would turn the read into a size query and report success for any value.
  ssize_t r = capacity == 0 ? t.Get(n.c_str(), nullptr, 0) : t.Get(n.c_str(), buf, capacity);
  if (r < 0) return Error(errno, "getxattr", t, name);
  if (capacity == 0 && r > 0) return Error(ERANGE, "getxattr", t, name);
  return static_cast<size_t>(r);
}

Status SetXattr(const std::string& path, std::string_view name, std::string_view value,
                XattrSetMode mode) {
  return Set(PathTarget{path}, name, value, mode);
}
Status SetXattr(NativeHandle handle, std::string_view name, std::string_view value,
                XattrSetMode mode) {
  return Set(Fd(handle), name, value, mode);
}

Status RemoveXattr(const std::string& path, std::string_view name) {
  return Remove(PathTarget{path}, name);
}
Status RemoveXattr(NativeHandle handle, std::string_view name) {
  return Remove(Fd(handle), name);
}

Status ListXattrs(const std::string& path, std::vector<std::string>* names) {
  return List(PathTarget{path}, names);
}
Status ListXattrs(NativeHandle handle, std::vector<std::string>* names) {
  return List(Fd(handle), names);
}

}  // namespace tvc::platform
