// Program identity.
#pragma once

namespace tvc {

inline constexpr char kProgramName[] = "tvc";
inline constexpr char kVersion[] = "5.7.8";

}  // namespace tvc
