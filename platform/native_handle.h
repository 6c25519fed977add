// The operating system's handle of an open object, as the portable headers carry it.
//
// A file descriptor on POSIX, a HANDLE on Windows. Only the platform back-end looks inside: it
// converts with static_cast at its boundary, so no portable header names a descriptor type.
#pragma once

#include <cstdint>

namespace tvc::platform {

enum class NativeHandle : std::intptr_t {};

// No object (a closed descriptor, INVALID_HANDLE_VALUE on Windows).
inline constexpr NativeHandle kInvalidHandle = static_cast<NativeHandle>(-1);

}  // namespace tvc::platform
