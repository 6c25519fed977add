/*
 * The root prefix of a POSIX path is one leading slash, or nothing.
 */
#include "platform/path_style.h"

namespace tvc::platform {

size_t PathRootLength(std::string_view path) {
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

}  // namespace tvc::platform
