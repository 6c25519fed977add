/*
 * Routes program text to standard output and standard error under one process-wide mutex, turning
 * CR LF into LF on the way. It also keeps a flag recording whether an unterminated status line
 * sits on a terminal, so the next ShowTransient can erase it first. The trace path is separate:
 * its switch is read from the environment once, on first use, and each line is formatted with a
 * timestamp and written with a single call that does not take the mutex.
 */
#include "log/console.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/console.h"
#include "support/encoding.h"
#include "support/format.h"

namespace tvc {

namespace {

using platform::StdStream;

// Upper bound in bytes of one formatted trace line; FormatTraceLine cuts anything longer.
constexpr size_t kTraceMax = 4096;

// A function-local static is built on first use, so the mutex exists whatever order static objects
// of other files are initialised in.
std::mutex& ConsoleMutex() {
  static std::mutex m;
  return m;
}
// Set only after text was drawn on a terminal without a line end; the next ShowTransient erases
// that text before writing.
bool gTransientShown = false;  // guarded by ConsoleMutex()

// Reference point of the trace timestamps, taken during static initialisation of this file.
const auto kTraceStart = std::chrono::steady_clock::now();

// Only the exact value "1" switches tracing on; "true", "yes" or "01" leave it off.
bool ReadTraceSwitch() {
  const char* v = std::getenv("TVC_TRACE");
  return v && std::strcmp(v, "1") == 0;
}

// Writes with the lock held, after clearing nothing: callers decide about the transient line.
bool WriteLocked(StdStream s, std::string_view text) {
  std::string out = ToNativeLineEnds(text);
  return platform::WriteStd(s, out.data(), out.size());
}

}  // namespace

// Drops each CR that directly precedes an LF: "a\r\nb\r" becomes "a\nb\r", and the final lone CR
// stays.
std::string ToNativeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

bool ConsoleWrite(std::string_view text) {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  return WriteLocked(StdStream::kOut, text);
}

bool ConsoleWriteErr(std::string_view text) {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  return WriteLocked(StdStream::kErr, text);
}

bool ConsolePrint(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = VFmt(fmt, ap);
  va_end(ap);
  return ConsoleWrite(text);
}

void ShowTransient(std::string_view text) {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  if (!platform::IsTerminal(StdStream::kErr)) {
    if (!text.empty()) {
      std::string line = std::string(text) + "\n";
      WriteLocked(StdStream::kErr, line);
    }
    return;
  }
  if (gTransientShown) {
    static constexpr char kClear[] = "\x1b[1K\x1b[G";
    platform::WriteStd(StdStream::kErr, kClear, sizeof kClear - 1);
    gTransientShown = false;
  }
  // Only a non-empty text sets the flag, so an empty text leaves the line cleared and the flag
  // false.
  if (!text.empty()) {
    WriteLocked(StdStream::kErr, text);
    gTransientShown = true;
  }
}

bool TransientShown() {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  return gTransientShown;
}

bool StderrIsTerminal() {
  return platform::IsTerminal(StdStream::kErr);
}

bool TraceEnabled() {
  // Evaluated once per process, so changing TVC_TRACE after the first call has no effect.
  static const bool enabled = ReadTraceSwitch();
  return enabled;
}

std::string FormatTraceLine(const char* fmt, va_list ap) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  kTraceStart)
                .count();
  // Example: ms = 12345 gives "0012.34: ". %04d pads but does not limit, so after 9999 seconds the
  // field grows wider.
  std::string line = Fmt("%04d.%02d: [%4x]: ", static_cast<int>(ms / 1000),
                         static_cast<int>((ms % 1000) / 10), platform::CurrentThreadId());
  line += VFmt(fmt, ap);
  // Only a line longer than kTraceMax is cut; Utf8CutLength chooses the new length, so no
  // character is split.
  if (line.size() > kTraceMax) line.resize(Utf8CutLength(line, kTraceMax));
  return line;
}

static void VTrace(const char* fmt, va_list ap) {
  if (!TraceEnabled()) return;
  // The switch is checked before formatting, so a disabled trace costs no formatting. The line
  // ends are converted after the cut, which can only make the line shorter.
  std::string line = ToNativeLineEnds(FormatTraceLine(fmt, ap));
  platform::WriteStd(StdStream::kErr, line.data(), line.size());
}

void Trace(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  VTrace(fmt, ap);
  va_end(ap);
}

// Takes the same path as Trace; the format bytes pass through unchanged.
void TraceU8(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  VTrace(fmt, ap);
  va_end(ap);
}

}  // namespace tvc
