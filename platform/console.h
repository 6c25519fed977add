// The process's standard streams as the console writer and the debug trace need them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvc::platform {

enum class StdStream { kOut, kErr };

// True when the stream is a terminal (not a file, pipe or socket). Cheap enough to ask per
// call; the answer can change only if the process re-opens its standard descriptors.
bool IsTerminal(StdStream s);

// Writes all `len` bytes to the stream with as few system calls as the kernel allows,
// retrying after signals and short writes. Returns false when the stream is closed or
// broken (EPIPE, EBADF, ...); the caller has nowhere else to report that, so the bytes are
// dropped. Safe to call from any thread; a single call of up to PIPE_BUF bytes reaches a
// pipe without interleaving with other writers.
bool WriteStd(StdStream s, const char* data, size_t len);

// True when the process's console exists for this process alone (Windows: the program was
// started from a file manager, and the console window closes with it), so that a last message
// would vanish unread. False on POSIX, where a terminal outlives the program, and whenever
// standard output is not a console.
bool ConsoleOwnedAlone();
// Waits for one key press on the console. Returns at once where there is no console to read.
void WaitForKey();

// A small number that identifies the calling thread in traces (the kernel's thread id).
uint32_t CurrentThreadId();

}  // namespace tvc::platform
