// The portable part of extended data: outcome groups and name spaces.
#include "platform/ext_data.h"

namespace tvc::platform {

bool IsFidelityOutcome(ExtOutcome outcome) {
  switch (outcome) {
    case ExtOutcome::kUnsupported:
    case ExtOutcome::kNotPermitted:
    case ExtOutcome::kIgnored:
    case ExtOutcome::kTooLarge:
      return true;
    case ExtOutcome::kNone:
    case ExtOutcome::kApplied:
    case ExtOutcome::kFailed:
      return false;
  }
  return false;
}

uint32_t EaNamespaceOf(std::string_view name) {
  if (name.starts_with("trusted.")) return EA_NS_TRUSTED;
  if (name.starts_with("security.")) return EA_NS_SECURITY;
  return EA_NS_OTHER;
}

}  // namespace tvc::platform
