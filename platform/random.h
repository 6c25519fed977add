// Random bytes from the operating system.
#pragma once

#include <cstddef>

namespace tvc::platform {

// Fills buf with n bytes from the system's cryptographic generator. False when the system
// generator is not available; the caller then uses its own fallback.
bool SystemRandomBytes(void* buf, size_t n);

}  // namespace tvc::platform
