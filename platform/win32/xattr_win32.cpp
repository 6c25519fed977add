// Extended attributes on Windows: the "user." name space is the file's named data streams
// ("user.tv_verify" is the stream "file:tv_verify"); other name spaces are not kept.
#include <windows.h>

#include <vector>

#include "platform/win32/win_util.h"
#include "platform/xattr.h"

namespace tvc::platform {

namespace {

constexpr std::string_view kUserPrefix = "user.";

// The stream name of attribute `name`; false for a name space that has no streams.
bool StreamName(std::string_view name, std::wstring* out) {
  // Other name spaces and a bare "user." are refused: "user.tv_verify" gives the stream name
  // tv_verify, while "user." gives false and so ERROR_NOT_SUPPORTED.
  if (name.substr(0, kUserPrefix.size()) != kUserPrefix || name.size() == kUserPrefix.size())
    return false;
  // Text that is not well-formed also fails here and is reported as unsupported.
  return win32::Widen(name.substr(kUserPrefix.size()), out);
}

// ERROR_NOT_SUPPORTED is one of the codes IsXattrUnsupported recognises.
Status Unsupported(std::string_view name) {
  return Status::Error(ERROR_NOT_SUPPORTED, "xattr " + std::string(name));
}

Status ReadStream(const std::wstring& file, std::string_view name, std::string* value) {
  value->clear();
  std::wstring stream;
  if (!StreamName(name, &stream)) return Unsupported(name);
  // "file:stream" opens the named stream; a missing stream fails with ERROR_FILE_NOT_FOUND, which
  // IsXattrAbsent recognises. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its
  // target.
  HANDLE h = ::CreateFileW((file + L":" + stream).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::LastErrorStatus("getxattr", std::string(name));
  LARGE_INTEGER size{};
  Status st = Status::Ok();
  if (!::GetFileSizeEx(h, &size)) {
    st = win32::LastErrorStatus("getxattr", std::string(name));
  } else {
    // Sized from the stream's length, then read once; the value is cut to the count actually read,
    // so a stream that shrank meanwhile gives the shorter value.
    value->resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!value->empty() &&
        !::ReadFile(h, value->data(), static_cast<DWORD>(value->size()), &got, nullptr)) {
      st = win32::LastErrorStatus("getxattr", std::string(name));
      // A failed read leaves the value empty, as on every other failure.
      value->clear();
    } else {
      value->resize(got);
    }
  }
  ::CloseHandle(h);
  return st;
}

// Writes the stream as a whole; the file's own times stay as they were (writing a stream
// would otherwise count as writing the file).
Status WriteStream(const std::wstring& file, std::string_view name, std::string_view value,
                   XattrSetMode mode) {
  std::wstring stream;
  if (!StreamName(name, &stream)) return Unsupported(name);
  // kCreateOnly uses CREATE_NEW, which fails when the stream exists; kReplaceOnly uses
  // TRUNCATE_EXISTING, which fails with ERROR_FILE_NOT_FOUND when it is absent; otherwise
  // CREATE_ALWAYS.
  DWORD disposition = mode == XattrSetMode::kCreateOnly    ? CREATE_NEW
                      : mode == XattrSetMode::kReplaceOnly ? TRUNCATE_EXISTING
                                                           : CREATE_ALWAYS;
  // A second handle on the file itself, with attribute access, reads the times now and puts them
  // back after the stream write; FILE_FLAG_BACKUP_SEMANTICS lets it open directories too.
  HANDLE base =
      ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  FILETIME created{}, accessed{}, written{};
  const bool haveTimes =
      base != INVALID_HANDLE_VALUE && ::GetFileTime(base, &created, &accessed, &written) != 0;
  // Share mode 0: the stream is held exclusively for the write.
  HANDLE h = ::CreateFileW((file + L":" + stream).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  Status st = Status::Ok();
  if (h == INVALID_HANDLE_VALUE) {
    st = win32::LastErrorStatus("setxattr", std::string(name));
  } else {
    DWORD put = 0;
    // An empty value needs no write, since the disposition has already created or truncated the
    // stream to zero length; a short write counts as failure.
    if (!value.empty() &&
        (!::WriteFile(h, value.data(), static_cast<DWORD>(value.size()), &put, nullptr) ||
         put != value.size()))
      st = win32::LastErrorStatus("setxattr", std::string(name));
    ::CloseHandle(h);
  }
  // Runs only after the stream handle is closed, putting back the times read before the write.
  if (haveTimes) ::SetFileTime(base, &created, &accessed, &written);
  if (base != INVALID_HANDLE_VALUE) ::CloseHandle(base);
  return st;
}

// Deleting "file:stream" removes only that stream; a missing one fails with ERROR_FILE_NOT_FOUND.
Status DeleteStream(const std::wstring& file, std::string_view name) {
  std::wstring stream;
  if (!StreamName(name, &stream)) return Unsupported(name);
  if (!::DeleteFileW((file + L":" + stream).c_str()))
    return win32::LastErrorStatus("removexattr", std::string(name));
  return Status::Ok();
}

Status ListStreams(const std::wstring& file, std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_STREAM_DATA data{};
  // Enumerates every stream of the file, the unnamed content stream included; ERROR_HANDLE_EOF
  // here means there is none, which gives an empty list.
  HANDLE find = ::FindFirstStreamW(file.c_str(), FindStreamInfoStandard, &data, 0);
  if (find == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return Status::Ok();  // no stream at all
    return win32::LastErrorStatus("listxattr", "");
  }
  do {
    // ":name:$DATA"; the unnamed "::$DATA" is the file's content.
    std::wstring s = data.cStreamName;
    // For ":tv_verify:$DATA" (16 characters), substr(1, 9) is "tv_verify", listed as
    // "user.tv_verify"; streams of other types than $DATA are skipped.
    if (s.size() > 7 && s.compare(s.size() - 6, 6, L":$DATA") == 0 && s != L"::$DATA")
      names->push_back(std::string(kUserPrefix) + win32::Narrow(s.substr(1, s.size() - 7)));
  } while (::FindNextStreamW(find, &data));
  ::FindClose(find);
  return Status::Ok();
}

// Converts the path to system form and runs fn on it; a conversion failure returns without calling
// fn.
template <typename Fn>
Status WithPath(const std::string& path, Fn fn) {
  auto sys = win32::SystemPath(path);
  if (!sys.ok()) return sys.status();
  return fn(sys.value());
}

// Works from the handle's current full path, so a renamed entry is still the one meant; the stream
// calls then open that path again by name.
template <typename Fn>
Status WithHandle(NativeHandle handle, Fn fn) {
  auto sys = win32::PathOfHandle(win32::H(handle));
  if (!sys.ok()) return sys.status();
  return fn(sys.value());
}

}  // namespace

// ERROR_FILE_NOT_FOUND is what opening or deleting a missing "file:stream" path returns.
bool IsXattrAbsent(const Status& s) {
  return s.code() == ERROR_FILE_NOT_FOUND;
}

bool IsXattrUnsupported(const Status& s) {
  // ERROR_INVALID_NAME counts as well, an error a "file:stream" path can get on a volume that
  // keeps no streams.
  return s.code() == ERROR_NOT_SUPPORTED || s.code() == ERROR_INVALID_NAME;
}

Status GetXattr(const std::string& path, std::string_view name, std::string* value) {
  return WithPath(path, [&](const std::wstring& f) { return ReadStream(f, name, value); });
}

Status GetXattr(NativeHandle handle, std::string_view name, std::string* value) {
  return WithHandle(handle, [&](const std::wstring& f) { return ReadStream(f, name, value); });
}

// Reads the whole value into a string first, then copies it; a value longer than capacity fails
// with ERROR_MORE_DATA and buf is not written.
Result<size_t> GetXattr(NativeHandle handle, std::string_view name, void* buf, size_t capacity) {
  std::string value;
  Status st = GetXattr(handle, name, &value);
  if (!st.ok()) return st;
  if (value.size() > capacity) return Status::Error(ERROR_MORE_DATA, "getxattr");
  // The copy is skipped for an empty value, so buf is not touched when the value has no bytes.
  if (!value.empty()) memcpy(buf, value.data(), value.size());
  return value.size();
}

Status SetXattr(const std::string& path, std::string_view name, std::string_view value,
                XattrSetMode mode) {
  return WithPath(path, [&](const std::wstring& f) { return WriteStream(f, name, value, mode); });
}

Status SetXattr(NativeHandle handle, std::string_view name, std::string_view value,
                XattrSetMode mode) {
  return WithHandle(handle,
                    [&](const std::wstring& f) { return WriteStream(f, name, value, mode); });
}

Status RemoveXattr(const std::string& path, std::string_view name) {
  return WithPath(path, [&](const std::wstring& f) { return DeleteStream(f, name); });
}

Status RemoveXattr(NativeHandle handle, std::string_view name) {
  return WithHandle(handle, [&](const std::wstring& f) { return DeleteStream(f, name); });
}

Status ListXattrs(const std::string& path, std::vector<std::string>* names) {
  return WithPath(path, [&](const std::wstring& f) { return ListStreams(f, names); });
}

Status ListXattrs(NativeHandle handle, std::vector<std::string>* names) {
  return WithHandle(handle, [&](const std::wstring& f) { return ListStreams(f, names); });
}

}  // namespace tvc::platform
