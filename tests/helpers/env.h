// Environment variables for tests, on both systems.
#pragma once

#include <optional>
#include <string>

namespace tvc::testing {

// Sets (or, with no value, removes) an environment variable of this process; children started
// afterwards inherit it.
void SetEnv(const std::string& name, const std::optional<std::string>& value);
inline void UnsetEnv(const std::string& name) {
  SetEnv(name, std::nullopt);
}

// The id of this process (for names that must differ between concurrent test runs).
int ProcessId();

// Sets a variable for the life of the object and restores the old value (or its absence).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tvc::testing
