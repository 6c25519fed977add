// Names of copies made into the source's own directory: "a.b(1).txt", "README(1)", "dir(2)".
#pragma once

#include <string>

namespace tvc {

// The name with "(n)" before its extension (the part from the last '.'); directories and
// names without a '.' get it at the end. n <= 0 returns the name unchanged.
std::string RenamedName(const char* name, int n, bool isDir);

}  // namespace tvc
