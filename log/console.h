// Console output and the debug trace.
//
// Standard output carries the banner, headers, results and listing lines; standard error
// carries messages and one transient status line. Both receive UTF-8 bytes. Texts inside the
// program use CR LF line ends (the form the log files keep); on POSIX every CR LF is written
// as a plain LF, because terminals, pipes and redirected files there expect LF alone.
//
// The debug trace is a developer aid, never a user message: each line goes to standard error
// only when the environment variable TVC_TRACE is "1" when the program starts.
//
// Threads: ConsoleWrite, ConsolePrint and ShowTransient are meant for the controller thread
// but are safe from any thread (one lock serialises them). Trace and TraceU8 may be called
// from any thread; each line is written with a single write, so lines never interleave.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace tvc {

// Text as it goes to a POSIX stream: every CR LF becomes LF; a lone CR or LF is kept.
std::string ToNativeLineEnds(std::string_view text);

// Writes `text` to standard output (ConsoleWrite) or standard error (ConsoleWriteErr),
// converting line ends. Returns false when the stream is closed or broken.
bool ConsoleWrite(std::string_view text);
bool ConsoleWriteErr(std::string_view text);
// printf-style form of ConsoleWrite; no length limit.
[[gnu::format(printf, 1, 2)]] bool ConsolePrint(const char* fmt, ...);

// Shows `text` as the transient status line on standard error, replacing the one shown
// before; an empty text only clears. On a terminal the line is cleared with ESC "[1K" (erase
// to the start of the line) and ESC "[G" (back to column 1) and the text stays without a line
// end. When standard error is not a terminal nothing can be erased, so the text is written as
// a line of its own and clearing does nothing.
void ShowTransient(std::string_view text);
// True while a transient line is on the terminal.
bool TransientShown();
// True when standard error is a terminal: only then is a live progress line worth drawing.
bool StderrIsTerminal();

// Debug trace: "%04d.%02d: [%4x]: " (seconds and hundredths since program start, kernel
// thread id) followed by the formatted message, cut to 4096 bytes at a character boundary.
// Trace takes an 8-bit format, TraceU8 a UTF-8 one; on POSIX both are the same bytes.
[[gnu::format(printf, 1, 2)]] void Trace(const char* fmt, ...);
[[gnu::format(printf, 1, 2)]] void TraceU8(const char* fmt, ...);
// Whether trace lines are written (TVC_TRACE=1 at start).
bool TraceEnabled();
// The line Trace would write (without writing it): used by TraceU8 and by tests.
std::string FormatTraceLine(const char* fmt, va_list ap);

}  // namespace tvc
