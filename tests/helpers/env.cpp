#include "tests/helpers/env.h"

#include <cstdlib>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tvc::testing {

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  // The C runtime passes the change on to the process environment, so the system's calls and
  // child processes see it too. An empty value removes the variable there.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
#endif
}

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  SetEnv(name_, value);
}

ScopedEnv::~ScopedEnv() {
  SetEnv(name_, old_);
}

}  // namespace tvc::testing
