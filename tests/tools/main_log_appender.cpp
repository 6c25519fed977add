// Appends numbered blocks to a main log through MainLog, as the program does at the end of a
// job: used by the test of two instances writing one log at the same moment.
//   main_log_appender LOG TAG COUNT GO
// It starts when the file GO exists, so that two appenders begin at the same moment, and
// pauses briefly after each block so that the other gets the lock in between. Each block is
// "BEGIN TAG n", 64 lines "TAG n line k" and "END TAG n", CR LF line ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "log/main_log.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: main_log_appender LOG TAG COUNT GO\n");
    return 2;
  }
  for (int i = 0; i < 10000 && !tvc::platform::PathExists(argv[4]); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string path = argv[1], tag = argv[2];
  const int count = std::atoi(argv[3]);
  tvc::MainLog log;
  for (int n = 0; n < count; ++n) {
    if (!log.Open(path).ok()) return 1;
    const std::string id = tag + " " + std::to_string(n);
    log.Append("BEGIN " + id + "\r\n");
    for (int k = 0; k < 64; ++k) log.Append(id + " line " + std::to_string(k) + "\r\n");
    log.Append("END " + id + "\r\n");
    if (!log.Close().ok()) return 1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}
