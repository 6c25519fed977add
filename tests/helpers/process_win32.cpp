// RunProcess on Windows: CreateProcessW with pipes, each read by a thread of its own.
#include <windows.h>

#include <map>
#include <thread>

#include "tests/helpers/process.h"

namespace tvc::testing {
namespace {

// Converts in two passes: the first call only measures the UTF-16 length, the second fills the
// string.
std::wstring Wide(const std::string& s) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// One argument quoted so that the C runtime's splitter gives it back unchanged.
std::wstring Quote(const std::wstring& arg) {
  // Arguments without space, tab or quote pass unchanged; an empty argument is quoted as "" so it
  // is not lost.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote, while others stay
    // literal; a\"b becomes "a\\\"b", which the splitter reads back as a\"b.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes are doubled so they do not escape the closing quote: `C:\my dir\` becomes
  // "C:\my dir\\".
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The parent's environment with the options applied, as a block of "name=value\0" entries.
std::wstring EnvironmentBlock(const ProcessOptions& options) {
  std::map<std::wstring, std::wstring> vars;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    // The search starts at index 1 so that names such as "=C:" keep their leading '='.
    size_t eq = entry.find(L'=', 1);  // "=C:=C:\..." entries start with '='
    if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : options.env) {
    if (value.empty())
      vars.erase(Wide(name));
    else
      vars[Wide(name)] = Wide(value);
  }
  std::wstring out;
  // Each entry ends with its own NUL, and an extra NUL ends the block.
  for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
  return out + L'\0';
}

// Returns when ReadFile fails or reads nothing, which happens once every write end of the pipe has
// been closed.
void ReadAll(HANDLE h, std::string* sink) {
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) sink->append(buf, n);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult r;
  if (argv.empty()) return r;
  // The handles created with this attribute are inheritable: both pipes and the NUL handle. The
  // parent's read ends are made non-inheritable just below.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&outRead, &outWrite, &sa, 0)) return r;
  if (!::CreatePipe(&errRead, &errWrite, &sa, 0)) {
    ::CloseHandle(outRead), ::CloseHandle(outWrite);
    return r;
  }
  // Only the child's ends are inherited.
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  std::wstring cmd;
  for (const std::string& a : argv) cmd += (cmd.empty() ? L"" : L" ") + Quote(Wide(a));
  std::wstring env = EnvironmentBlock(options);
  std::wstring cwd = Wide(options.cwd);
  PROCESS_INFORMATION pi{};
  // Handle inheritance passes the standard handles on; CREATE_UNICODE_ENVIRONMENT is needed
  // because the block is wide.
  BOOL ok =
      ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       env.data(), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  // With the parent's write ends closed just above, the readers finish only when the child's
  // copies close.
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (ok) {
    r.started = true;
    // Each pipe gets its own thread, so a full buffer on one cannot block the child while the
    // other is being read.
    std::thread outReader(ReadAll, outRead, &r.out);
    std::thread errReader(ReadAll, errRead, &r.err);
    if (::WaitForSingleObject(pi.hProcess, static_cast<DWORD>(options.timeoutMs)) !=
        WAIT_OBJECT_0) {
      // After terminating, it waits without a limit so the child's pipe ends are closed before the
      // reader threads are joined.
      r.timedOut = true;
      ::TerminateProcess(pi.hProcess, 1);
      ::WaitForSingleObject(pi.hProcess, INFINITE);
    }
    outReader.join();
    errReader.join();
    DWORD code = 0;
    // After a timeout `status` stays at -999, as when the child did not exit on its own.
    if (!r.timedOut && ::GetExitCodeProcess(pi.hProcess, &code)) r.status = static_cast<int>(code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  return r;
}

bool RunningUnderWine() {
  // Wine's ntdll exports its version; Windows' never does.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tvc::testing
