// The table behind IsError and ErrorCode, filled by each back-end with its own error numbers
// (for the platform layer only; portable code uses platform/error.h).
#pragma once

#include <cstddef>

#include "platform/error.h"

namespace tvc::platform {

struct ErrKindCodes {
  Err kind;
  int code;        // what ErrorCode(kind) returns
  int matches[4];  // what IsError(x, kind) accepts; unused places are 0
};

// One row for every Err value, defined by the back-end.
extern const ErrKindCodes kErrKindCodes[];
extern const size_t kErrKindCount;

}  // namespace tvc::platform
