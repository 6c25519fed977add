// What a tree holds and when its entries were written, for the POSIX-only tests that prepare
// trees and look at them afterwards (links included, never followed).
#pragma once

#include <ctime>
#include <map>
#include <string>

namespace tvc::testing {

// The entry exists (a dangling link counts: it is not followed).
bool Exists(const std::string& path);
// Sets the last-write time of `path` itself (a link's own), leaving its access time; a
// failure fails the test.
void SetMtime(const std::string& path, time_t sec, long nsec = 0);
// Everything below `dir`: relative path -> content, "<dir>", or "-> target" for a link. Empty
// when `dir` does not exist.
std::map<std::string, std::string> Tree(const std::string& dir);

}  // namespace tvc::testing
