// What a tree holds and when its entries were written, for the POSIX-only tests that prepare
// trees and look at them afterwards (links included, never followed).
#pragma once

#include <ctime>
#include <map>
#include <ostream>
#include <string>

namespace tvc::testing {

// The entry exists (a dangling link counts: it is not followed).
bool Exists(const std::string& path);
// Sets the last-write time of `path` itself (a link's own), leaving its access time; a
// failure fails the test.
void SetMtime(const std::string& path, time_t sec, long nsec = 0);
// What one entry is, as far as any change to it shows: its kind ('f' file, 'd' directory, 'l'
// link, 'o' other), mode bits, size, a hash of its content (files) or its target (links), and
// its modification and status-change times to the nanosecond (the status-change time moves
// with every write, rename, link count or attribute change, even one that restores the old
// content or times).
struct EntryState {
  char kind = 'o';
  unsigned mode = 0;
  long long size = 0;
  size_t contentHash = 0;
  long long mtimeNs = 0, ctimeNs = 0;
  bool operator==(const EntryState&) const = default;
};
void PrintTo(const EntryState& e, std::ostream* os);

// Every entry below `dir` and `dir` itself (as ""), by relative path; links are not followed.
// Empty when `dir` does not exist.
std::map<std::string, EntryState> Snapshot(const std::string& dir);

// Everything below `dir`: relative path -> content, "<dir>", or "-> target" for a link. Empty
// when `dir` does not exist.
std::map<std::string, std::string> Tree(const std::string& dir);

}  // namespace tvc::testing
