/*
 * Renders a Status as text for traces and tests: its context, then the system's text and number.
 */
#include "platform/status.h"

#include "platform/error.h"

namespace tvc {

std::string Status::ToString() const {
  if (ok()) return "OK";
  std::string s = context_;
  // A code of -1 (a failure without a system error number) leaves only the context.
  if (code_ > 0) {
    if (!s.empty()) s += ": ";
    s += platform::ErrorText(code_) + " (" + std::to_string(code_) + ")";
  }
  return s;
}

}  // namespace tvc
