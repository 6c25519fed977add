/*
 * Answers error-kind questions by scanning the back-end's kErrKindCodes table: code 0 never
 * matches any kind, and a kind without a row yields -1.
 */
#include "platform/error.h"

#include "platform/error_kinds.h"

namespace tvc::platform {

bool IsError(int code, Err kind) {
  if (code == 0) return false;
  for (size_t i = 0; i < kErrKindCount; ++i) {
    if (kErrKindCodes[i].kind != kind) continue;
    for (int m : kErrKindCodes[i].matches)
      if (m == code) return true;
  }
  return false;
}

int ErrorCode(Err kind) {
  for (size_t i = 0; i < kErrKindCount; ++i)
    if (kErrKindCodes[i].kind == kind) return kErrKindCodes[i].code;
  return -1;
}

}  // namespace tvc::platform
