// Standard streams: UTF-16 through WriteConsoleW on a console, UTF-8 bytes with CR LF line
// ends into files and pipes.
#include <conio.h>

#include <atomic>

#include "platform/console.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

HANDLE StdHandle(StdStream s) {
  return ::GetStdHandle(s == StdStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(h, &mode);
}

// The transient status line is cleared with escape sequences; consoles that understand them
// do so only once asked. Done once per process; consoles without the mode simply refuse.
void EnableEscapes(HANDLE h) {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode))
    (void)::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool WriteAll(HANDLE h, const char* data, size_t len) {
  while (len > 0) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(len < (1u << 20) ? len : (1u << 20));
    if (!::WriteFile(h, data, chunk, &n, nullptr) || n == 0) return false;
    data += n;
    len -= n;
  }
  return true;
}

bool WriteConsoleText(HANDLE h, const char* data, size_t len) {
  EnableEscapes(h);
  // Lenient conversion: console text is for reading, an odd byte shows as a replacement mark.
  int wlen = ::MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(len), nullptr, 0);
  if (wlen <= 0) return len == 0;
  std::wstring w(static_cast<size_t>(wlen), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(len), w.data(), wlen);
  const wchar_t* p = w.data();
  size_t left = w.size();
  while (left > 0) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
    if (!::WriteConsoleW(h, p, chunk, &n, nullptr) || n == 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// Whether the last byte written to each stream was a CR, so that a CR LF split over two
// writes is not doubled.
std::atomic<bool> gEndedWithCr[2];

// Texts reach this layer with LF line ends; files and pipes on Windows get CR LF.
std::string WithCrLf(StdStream s, const char* data, size_t len) {
  std::string out;
  out.reserve(len + len / 32 + 2);
  bool prevCr = gEndedWithCr[static_cast<int>(s)].load();
  for (size_t i = 0; i < len; ++i) {
    if (data[i] == '\n' && !prevCr) out.push_back('\r');
    out.push_back(data[i]);
    prevCr = data[i] == '\r';
  }
  gEndedWithCr[static_cast<int>(s)] = prevCr;
  return out;
}

}  // namespace

bool IsTerminal(StdStream s) {
  return IsConsole(StdHandle(s));
}

bool WriteStd(StdStream s, const char* data, size_t len) {
  HANDLE h = StdHandle(s);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(h) && WriteConsoleText(h, data, len)) return true;
  std::string text = WithCrLf(s, data, len);
  return WriteAll(h, text.data(), text.size());
}

uint32_t CurrentThreadId() {
  return ::GetCurrentThreadId();
}

bool ConsoleOwnedAlone() {
  if (!IsConsole(StdHandle(StdStream::kOut))) return false;
  DWORD list[3];
  // A shell (or any other program) sharing the console keeps it open after this process.
  return ::GetConsoleProcessList(list, 3) <= 1;
}

void WaitForKey() {
  (void)::_getch();
}

}  // namespace tvc::platform
