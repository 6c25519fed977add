/*
 * Counts the configured processors, with at least 1 reported, and pins the calling thread to one
 * CPU index below CPU_SETSIZE.
 */
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/cpu.h"

namespace tvc::platform {

int ProcessorCount() {
  long n = ::sysconf(_SC_NPROCESSORS_CONF);
  return n < 1 ? 1 : static_cast<int>(n);
}

bool SetThreadCpu(int cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

}  // namespace tvc::platform
