// The nearest existing path of a path that may not exist yet (POSIX backend only): volume
// questions about a destination that is still to be created are answered by its parent.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tvc::platform::posix {

// `path` itself when it exists, else its closest existing ancestor ("." for a relative path
// none of whose parts exist), with its status in *st. False (errno set) when not even "/" or
// "." can be examined.
bool NearestExisting(std::string path, std::string* out, struct stat* st);

}  // namespace tvc::platform::posix
