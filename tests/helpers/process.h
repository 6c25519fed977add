// Running a program and capturing what it prints, on both systems: the end-to-end tests start
// the real binary this way.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tvc::testing {

// The status a program reports for "failed" when it returns -1 from main: POSIX keeps the low
// eight bits (255), Windows the whole value.
#if defined(_WIN32)
inline constexpr int kFailureStatus = -1;
#else
inline constexpr int kFailureStatus = 255;
#endif

struct ProcessOptions {
  std::string cwd;  // empty: the test's own working directory
  // Variables set (or, with an empty value, removed) for the child only.
  std::vector<std::pair<std::string, std::string>> env;
  int timeoutMs = 120000;  // the child is killed when it runs longer; the test then fails
};

struct ProcessResult {
  bool started = false;   // false: the program could not be started at all
  bool timedOut = false;  // killed after timeoutMs
  int status = -999;      // exit status (see kFailureStatus); -999 when it did not exit
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
};

// Whether this program runs under Wine (Windows build only; always false on POSIX), for the
// few cases that Wine's implementation of a call cannot show and that are skipped there.
bool RunningUnderWine();

// Runs argv[0] with the arguments argv[1..] (no shell: arguments arrive exactly as given),
// standard input closed, and waits for it to end.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace tvc::testing
