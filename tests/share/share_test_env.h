// A private run table for one test: its own shared memory name and lock directory, both
// removed again (and checked to be gone) when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/shared_memory.h"
#include "share/share_info.h"
#include "tests/helpers/env.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::testing {

class PrivateRunTable {
 public:
  PrivateRunTable() {
    static int counter = 0;
    name_ =
        "/tvc-test-" + std::to_string(tvc::testing::ProcessId()) + "-" + std::to_string(++counter);
  }
  ~PrivateRunTable() {
    EXPECT_TRUE(platform::SharedMemory::Remove(name_).ok());
    EXPECT_FALSE(::access(("/dev/shm" + name_).c_str(), F_OK) == 0) << name_;
  }
  const std::string& name() const { return name_; }
  const std::string& lockDir() const { return dir_.path(); }

  ShareInfo::Options Options(uint32_t* clock = nullptr, int processors = 8) const {
    ShareInfo::Options o;
    o.shmName = name_;
    o.lockDir = dir_.path();
    o.processorCount = processors;
    if (clock) o.clock = [clock] { return *clock; };
    return o;
  }

  // Points the default options (TVC_SHM_NAME) at this table while it lives.
  void Export() const { tvc::testing::SetEnv("TVC_SHM_NAME", name_.c_str()); }

 private:
  std::string name_;
  TempDir dir_;
};

}  // namespace tvc::testing
