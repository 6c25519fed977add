#include "platform/system_digest.h"

namespace tvc::platform {

std::unique_ptr<SystemDigest> OpenSystemDigest(SystemDigestAlgorithm /*algorithm*/) {
  // Linux has no digest service of its own for programs; OpenSSL provides the digests.
  return nullptr;
}

}  // namespace tvc::platform
