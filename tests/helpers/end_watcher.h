// A notification target for engine tests: records the end of the job and answers every
// error question with "continue".
#pragma once

#include <atomic>

#include "engine/tarvo.h"

namespace tvc::testing {

class EndWatcher : public NotifyTarget {
 public:
  void PostNotify(int kind) override {
    if (kind == END_NOTIFY) ended = true;
  }
  void SendNotify(int, void* data) override {
    if (data) static_cast<ConfirmErrInfo*>(data)->result = ConfirmAnswer::kContinue;
  }
  std::atomic<bool> ended{false};
};

}  // namespace tvc::testing
