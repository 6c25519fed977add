// Symbolic links: reading the target from the reparse data, creating file and directory links.
#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/win32/file_util_win32.h"

namespace tvc::platform {
namespace {

// The reparse data of symbolic links and junctions (the layout of the system's
// REPARSE_DATA_BUFFER, which the mingw headers do not all declare).
struct ReparseHeader {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};
constexpr DWORD kTagMountPoint = 0xA0000003;  // a junction: no flags field

// The link text the user would write: the print name where there is one, else the substitute
// name without its "\??\" prefix.
std::wstring TargetText(const char* buf, size_t len) {
  const auto* h = reinterpret_cast<const ReparseHeader*>(buf);
  size_t pathStart = sizeof(ReparseHeader) + (h->tag == kTagMountPoint ? 0 : sizeof(DWORD));
  auto text = [&](WORD off, WORD bytes) -> std::wstring {
    if (pathStart + off + bytes > len) return {};
    return std::wstring(reinterpret_cast<const wchar_t*>(buf + pathStart + off),
                        bytes / sizeof(wchar_t));
  };
  std::wstring print = text(h->printOffset, h->printLength);
  if (!print.empty()) return print;
  std::wstring sub = text(h->substituteOffset, h->substituteLength);
  if (sub.rfind(L"\\??\\", 0) == 0) sub.erase(0, 4);
  return sub;
}

// `target` resolved against the directory of `linkPath` when relative.
std::string ResolvedTarget(const std::string& target, const std::string& linkPath) {
  if (PathRootLength(target) > 0) return target;
  std::string dir = StripTrailingSeps(linkPath);
  size_t slash = dir.size();
  while (slash > 0 && !IsPathSep(dir[slash - 1])) --slash;
  return AppendPath(dir.substr(0, slash), target);
}

}  // namespace

Result<std::string> ReadSymlink(const PathAt& at) {
  const std::string path = at.name;
  auto sys = win32::SystemPathAt(at);
  if (!sys.ok()) return Status::Error(sys.status().code(), "readlink " + path);
  win32::UniqueHandle h(
      ::CreateFileW(sys->c_str(), FILE_READ_ATTRIBUTES, win32::kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return win32::LastErrorStatus("readlink", path);
  std::vector<char> buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(),
                         static_cast<DWORD>(buf.size()), &got, nullptr))
    return win32::LastErrorStatus("readlink", path);
  const auto* hdr = reinterpret_cast<const ReparseHeader*>(buf.data());
  if (got < sizeof(ReparseHeader) || !(hdr->tag & REPARSE_TAG_NAME_SURROGATE))
    return Status::Error(ERROR_NOT_A_REPARSE_POINT, "readlink " + path);
  return win32::Narrow(TargetText(buf.data(), got));
}

Status CreateSymlink(const std::string& target, const PathAt& at, bool directory) {
  const std::string linkPath = at.name;
  std::wstring wtarget;
  if (!win32::Widen(target, &wtarget)) return Status::Error(ERROR_NO_UNICODE_TRANSLATION, target);
  auto sys = win32::SystemPathAt(at);
  if (!sys.ok()) return Status::Error(sys.status().code(), "symlink " + linkPath);
  // The kind of link follows its target, resolved from where the link will stand.
  if (!directory) directory = IsDirectory(ResolvedTarget(target, win32::Narrow(sys.value())));
  DWORD flags = directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // Without the privilege, creation is still allowed in developer mode when asked for; older
  // systems refuse the unknown flag, and then the plain call decides.
  bool made = ::CreateSymbolicLinkW(sys->c_str(), wtarget.c_str(),
                                    flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
              (::GetLastError() == ERROR_INVALID_PARAMETER &&
               ::CreateSymbolicLinkW(sys->c_str(), wtarget.c_str(), flags));
  if (!made) return win32::LastErrorStatus("symlink", linkPath);
  // Some implementations of the call (Wine's) report success without making anything; a
  // copy must not count a link that is not there.
  DWORD attrs = ::GetFileAttributesW(sys->c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return Status::Error(ERROR_CALL_NOT_IMPLEMENTED,
                         "symlink (CreateSymbolicLinkW made nothing) " + linkPath);
  return Status::Ok();
}

}  // namespace tvc::platform
