// Starting programs with CreateProcessW from an argument vector: each argument quoted so that
// the program's runtime splits the command line back into exactly these arguments, and the
// program looked up in PATH by the program itself (never in the current directory).
#include <algorithm>

#include "platform/process.h"
#include "platform/process_state.h"
#include "platform/time.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

ChildProcess::State::~State() {
  if (process != kInvalidHandle) ::CloseHandle(win32::H(process));
}

namespace {

// One argument in the form the C runtime's splitter gives back unchanged: quotes only when
// needed, backslashes doubled only before a quote.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

bool IsFile(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The program file for `name`: a name with a directory part as it is; otherwise the first
// match in the directories of PATH, trying ".exe" when the name has no extension. The current
// directory is not searched: a file planted there must never run in place of the program.
bool FindProgram(const std::wstring& name, std::wstring* out) {
  auto withExe = [](const std::wstring& p) {
    size_t dot = p.find_last_of(L'.'), slash = p.find_last_of(L"\\/");
    bool hasExt = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
    return hasExt ? p : p + L".exe";
  };
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    *out = IsFile(name) ? name : withExe(name);
    return IsFile(*out);
  }
  DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(n, L'\0');
  n = ::GetEnvironmentVariableW(L"PATH", path.data(), n);
  path.resize(n);
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    for (const std::wstring& candidate : {dir + name, withExe(dir + name)}) {
      if (IsFile(candidate)) {
        *out = candidate;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool ChildProcess::Wait(int timeoutMs) {
  if (!state_) return false;
  if (state_->ended) return true;
  DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  if (::WaitForSingleObject(win32::H(state_->process), wait) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  state_->ended = true;
  // Windows exit codes are 32 bits wide; the value is passed on as it is.
  state_->status =
      ::GetExitCodeProcess(win32::H(state_->process), &code) ? static_cast<int>(code) : -1;
  return true;
}

Result<ChildProcess> SpawnProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty())
    return Status::Error(ERROR_INVALID_PARAMETER, "CreateProcess");
  std::wstring program, cmd;
  for (const std::string& a : argv) {
    std::wstring w;
    if (!win32::Widen(a, &w)) return Status::Error(ERROR_NO_UNICODE_TRANSLATION, "CreateProcess");
    if (program.empty() && cmd.empty()) program = w;
    cmd += (cmd.empty() ? L"" : L" ") + Quote(w);
  }
  std::wstring file;
  if (!FindProgram(program, &file))
    return Status::Error(ERROR_FILE_NOT_FOUND, "CreateProcess " + argv[0]);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(file.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
    return win32::LastErrorStatus("CreateProcess", argv[0]);
  ::CloseHandle(pi.hThread);
  ChildProcess child;
  child.state_ = std::make_unique<ChildProcess::State>();
  child.state_->process = win32::HandleOf(pi.hProcess);
  return child;
}

bool IsProgramNotFound(const Status& status) {
  return status.code() == ERROR_FILE_NOT_FOUND || status.code() == ERROR_PATH_NOT_FOUND;
}

}  // namespace tvc::platform
