// Roots of Windows paths: drives, network shares, and both behind the long-path prefix.
#include "platform/path_style.h"

namespace tvc::platform {
namespace {

// Position after the component that starts at `from` (at its separator or the end).
size_t ComponentEnd(std::string_view p, size_t from) {
  while (from < p.size() && !IsPathSep(p[from])) ++from;
  return from;
}

bool HasUncWord(std::string_view p, size_t at) {
  return p.size() >= at + 3 && (p[at] == 'U' || p[at] == 'u') &&
         (p[at + 1] == 'N' || p[at + 1] == 'n') && (p[at + 2] == 'C' || p[at + 2] == 'c') &&
         (p.size() == at + 3 || IsPathSep(p[at + 3]));
}

// "server\share" starting at `at`, with the separator after it when present.
size_t ShareRootEnd(std::string_view p, size_t at) {
  size_t server = ComponentEnd(p, at);
  if (server >= p.size()) return p.size();
  size_t share = ComponentEnd(p, server + 1);
  return share < p.size() ? share + 1 : share;
}

size_t DriveRootEnd(std::string_view p, size_t at) {
  if (p.size() < at + 2 || p[at + 1] != ':') return 0;
  return p.size() > at + 2 && IsPathSep(p[at + 2]) ? at + 3 : at + 2;
}

}  // namespace

size_t PathRootLength(std::string_view p) {
  if (p.size() >= 4 && IsPathSep(p[0]) && IsPathSep(p[1]) && (p[2] == '?' || p[2] == '.') &&
      IsPathSep(p[3])) {
    if (HasUncWord(p, 4)) return p.size() == 7 ? 7 : ShareRootEnd(p, 8);
    size_t drive = DriveRootEnd(p, 4);
    return drive ? drive : ComponentEnd(p, 4);
  }
  if (p.size() >= 2 && IsPathSep(p[0]) && IsPathSep(p[1])) return ShareRootEnd(p, 2);
  if (!p.empty() && IsPathSep(p[0])) return 1;  // the root of the current drive
  return DriveRootEnd(p, 0);
}

}  // namespace tvc::platform
