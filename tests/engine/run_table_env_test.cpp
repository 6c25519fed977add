// The engine opens the run table shared by all instances; engine tests use a private one that
// is removed when they end, so they never touch a real user's table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/shared_memory.h"
#include "tests/helpers/env.h"

namespace {

class PrivateRunTableEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    name_ = "/tvc-engine-test-" + std::to_string(tvc::testing::ProcessId());
    tvc::testing::SetEnv("TVC_SHM_NAME", name_.c_str());
  }
  void TearDown() override { (void)tvc::platform::SharedMemory::Remove(name_); }

 private:
  std::string name_;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateRunTableEnv);

}  // namespace
