#include "engine/dst_name.h"

#include <cstring>

namespace tvc {

std::string RenamedName(const char* name, int n, bool isDir) {
  if (n <= 0) return name;
  std::string s = name;
  size_t dot = isDir ? std::string::npos : s.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == 0) dot = std::string::npos;
  std::string stem = dot == std::string::npos ? s : s.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : s.substr(dot);
  return stem + "(" + std::to_string(n) + ")" + ext;
}

}  // namespace tvc
