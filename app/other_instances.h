// Whether another instance of the program is running or waiting for a run slot, as the run
// table shared by all instances of the user shows it. Used by the grace countdown of a power
// action: the machine must not go to sleep under another instance's job.
#pragma once

#include <memory>

#include "share/share_info.h"

namespace tvc {

class OtherInstances {
 public:
  // True when the table lists another instance as running or waiting. The table is looked at
  // only when its lock is free this instant; otherwise, and without a table, the answer is
  // false. Loop thread.
  bool Running();

 private:
  std::unique_ptr<ShareInfo> share_;  // opened at the first question
};

}  // namespace tvc
