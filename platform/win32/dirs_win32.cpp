// The program's places on Windows: beside the executable unless that lies in a protected
// system folder, else the roaming application-data folder.
#include <shlobj.h>

#include <vector>

#include "platform/dirs.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

std::wstring ModulePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

std::wstring FolderPath(int csidl) {
  wchar_t buf[MAX_PATH];
  if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf) != S_OK) return {};
  return buf;
}

// "C:\Tools\tvc" -> "tvc"; "" for a root.
std::string LastComponent(const std::string& dir) {
  size_t slash = dir.find_last_of("\\/");
  return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// `dir` is `folder` or lies below it (compared without regard to case).
bool IsBelow(std::wstring_view dir, std::wstring_view folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
    folder.remove_suffix(1);
  if (folder.empty() || dir.size() < folder.size()) return false;
  if (!EqualNoCase(dir.substr(0, folder.size()), folder)) return false;
  return dir.size() == folder.size() || dir[folder.size()] == L'\\' || dir[folder.size()] == L'/';
}

}  // namespace

std::string ExecutableDir() {
  std::wstring p = ModulePath();
  size_t slash = p.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  // A drive root keeps its separator ("C:\").
  return win32::Narrow(p.substr(0, slash == 2 ? 3 : slash));
}

bool ExecutableDirIsProtected() {
  std::wstring dir;
  if (!win32::Widen(ExecutableDir(), &dir) || dir.empty()) return true;
  // Folders that ordinary users cannot write to (and where Windows would redirect writes
  // into a per-user virtual store): settings and logs go to the user's folder instead.
  for (int csidl :
       {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_COMMON_APPDATA}) {
    std::wstring folder = FolderPath(csidl);
    if (IsBelow(dir, folder)) return true;
    // "C:\Program Files (x86)" is protected even where CSIDL_PROGRAM_FILES names the other.
    constexpr std::wstring_view kX86 = L" (x86)";
    if (folder.size() > kX86.size() && folder.ends_with(kX86) &&
        IsBelow(dir, std::wstring_view(folder).substr(0, folder.size() - kX86.size())))
      return true;
  }
  return false;
}

std::string UserConfigDir() {
  std::string base = win32::Narrow(FolderPath(CSIDL_APPDATA));
  std::string name = LastComponent(ExecutableDir());
  if (name.empty()) name = "tvc";
  return base + "\\" + name;
}

std::string UserStateDir() {
  // The logs live with the ini file on Windows.
  return UserConfigDir();
}

std::string RuntimeDir() {
  // Lock files of running instances: per user and per machine, never roaming.
  std::string local = win32::Narrow(FolderPath(CSIDL_LOCAL_APPDATA));
  return (local.empty() ? UserConfigDir() : local + "\\tvc") + "\\run";
}

std::string CurrentDir() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = ::GetCurrentDirectoryW(n, buf.data());
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  return win32::Narrow(buf);
}

}  // namespace tvc::platform
