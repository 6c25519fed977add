// NearestExisting: walks up a path until an existing entry is met.
#include "platform/posix/nearest_existing_posix.h"

namespace tvc::platform::posix {

// Each step cuts the last component: a missing "/a/b/" becomes "/a", then "/". A relative "x"
// becomes ".", and a path of only slashes becomes "/".
bool NearestExisting(std::string path, std::string* out, struct stat* st) {
  if (path.empty()) path = ".";
  for (;;) {
    if (::stat(path.c_str(), st) == 0) {
      *out = path;
      return true;
    }
    if (path == "/" || path == ".") return false;
    size_t end = path.find_last_not_of('/');
    size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
    if (end == std::string::npos || slash == 0)
      path = "/";
    else if (slash == std::string::npos)
      path = ".";
    else
      path.resize(slash);
  }
}

}  // namespace tvc::platform::posix
