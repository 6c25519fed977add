// The system form of a path: absolute, backslashes, behind the long-path prefix.
#include <vector>

#include "platform/win32/win_util.h"

namespace tvc::platform::win32 {
namespace {

bool IsSep(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// "C:\..." or "\\server\share...", with either separator.
bool IsFullPath(std::wstring_view p) {
  if (p.size() >= 3 && p[1] == L':' && IsSep(p[2])) return true;
  return p.size() >= 3 && IsSep(p[0]) && IsSep(p[1]) && !IsSep(p[2]);
}

// "." and ".." components would be taken literally behind the prefix.
bool HasDotComponent(std::wstring_view p) {
  size_t start = 0;
  for (size_t i = 0; i <= p.size(); ++i) {
    if (i < p.size() && !IsSep(p[i])) continue;
    std::wstring_view c = p.substr(start, i - start);
    if (c == L"." || c == L"..") return true;
    start = i + 1;
  }
  return false;
}

// A full path without dot components: separators turned into "\" and repeated ones merged
// (an empty component is invalid behind the prefix), the leading pair of a network path kept.
std::wstring Canonical(std::wstring_view p) {
  std::wstring out;
  out.reserve(p.size());
  size_t i = 0;
  if (IsSep(p[0])) {
    out = L"\\\\";
    i = 2;
  }
  for (; i < p.size(); ++i) {
    wchar_t c = IsSep(p[i]) ? L'\\' : p[i];
    if (c == L'\\' && !out.empty() && out.back() == L'\\' && out.size() > 2) continue;
    out.push_back(c);
  }
  return out;
}

Result<std::wstring> FullPathName(const std::wstring& p) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetFullPathNameW(p.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return Status::Error(static_cast<int>(::GetLastError()), "GetFullPathName");
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(n + 1);
  }
}

}  // namespace

Result<std::wstring> SystemPath(const std::string& path) {
  std::wstring w;
  if (!Widen(path, &w)) return Status::Error(ERROR_NO_UNICODE_TRANSLATION, path);
  if (w.empty()) return Status::Error(ERROR_PATH_NOT_FOUND, path);
  // Already in system form ("\\?\..." or a device path "\\.\...").
  if (w.size() >= 4 && IsSep(w[0]) && IsSep(w[1]) && (w[2] == L'?' || w[2] == L'.') && IsSep(w[3]))
    return w;
  std::wstring full;
  if (IsFullPath(w) && !HasDotComponent(w)) {
    full = Canonical(w);
  } else {
    auto r = FullPathName(w);
    if (!r.ok()) return Status::Error(r.status().code(), path);
    full = std::move(r.value());
  }
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
    return L"\\\\?\\UNC" + full.substr(1);
  return L"\\\\?\\" + full;
}

Result<std::wstring> SystemPathAt(const PathAt& at) {
  if (at.dir == nullptr) return SystemPath(at.name);
  std::wstring name;
  if (!Widen(at.name, &name)) return Status::Error(ERROR_NO_UNICODE_TRANSLATION, at.name);
  // A name inside a directory is one plain component, so that nothing but the open directory
  // decides where the entry is.
  if (name.find_first_of(L"\\/") != std::wstring::npos)
    return Status::Error(ERROR_INVALID_NAME, at.name);
  auto full = PathOfHandle(H(at.dir->native()));
  if (!full.ok()) return Status::Error(full.status().code(), at.name);
  // "." and ".." mean what they mean to the POSIX *at() calls: the directory itself and its
  // present parent (they would be taken literally behind the long-path prefix).
  if (name.empty() || name == L".") return full;
  if (name == L"..") {
    std::wstring parent = *full;
    if (!parent.empty() && parent.back() == L'\\') parent.pop_back();
    size_t slash = parent.find_last_of(L'\\');
    std::wstring root;
    // At a volume's root the parent is the root itself, as "/.." is "/".
    if (slash == std::wstring::npos || (VolumeRoot(*full, &root) && root.size() >= full->size()))
      return full;
    parent.resize(slash + 1);
    return parent;
  }
  if (full->back() != L'\\') full->push_back(L'\\');
  return *full + name;
}

Result<std::wstring> PathOfHandle(HANDLE h) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    // VOLUME_NAME_DOS gives the "\\?\C:\..." (or "\\?\UNC\...") form directly.
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return LastErrorStatus("GetFinalPathNameByHandle");
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(n + 1);
  }
}

Status LastErrorStatus(const char* what, const std::string& path) {
  DWORD err = ::GetLastError();
  std::string context = what;
  if (!path.empty()) context += " " + path;
  return Status::Error(err == 0 ? -1 : static_cast<int>(err), std::move(context));
}

}  // namespace tvc::platform::win32
