/*
 * Records a tree's entries on POSIX without following links. Snapshot maps each relative path to
 * an lstat-based EntryState, so tests can detect any touch, even one that restores the old
 * content. Tree maps each path to a readable string for plain content checks. Both walk with
 * std::filesystem's recursive iterator, and a missing root yields an empty map.
 */
#include "tests/helpers/tree_state_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/helpers/temp_dir.h"

namespace tvc::testing {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  struct stat st;
  // Any lstat failure, permission denied on a parent included, reads as absent.
  return lstat(path.c_str(), &st) == 0;
}

void SetMtime(const std::string& path, time_t sec, long nsec) {
  // utimensat takes access time first, then modification time; AT_FDCWD resolves a relative path
  // from the working directory.
  struct timespec ts[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// gtest calls this to print EntryState values in failure messages; std::dec restores decimal after
// the octal mode, so size and times print in decimal.
void PrintTo(const EntryState& e, std::ostream* os) {
  *os << e.kind << " mode=" << std::oct << e.mode << std::dec << " size=" << e.size
      << " hash=" << e.contentHash << " mtime=" << e.mtimeNs << " ctime=" << e.ctimeNs;
}

namespace {

EntryState StateOf(const std::string& path) {
  EntryState e;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "lstat " << path;
    // The default state (kind 'o', all zero) is returned, so the caller's comparison also fails
    // rather than using unset stat fields.
    return e;
  }
  e.kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'o';
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the type bits: a regular
  // file's 0100644 becomes 0644.
  e.mode = st.st_mode & 07777;
  e.size = st.st_size;
  // Seconds are scaled to nanoseconds and added: 3 s and 5 ns give 3000000005.
  e.mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  e.ctimeNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  // Only files and links get a hash; directories and other kinds keep 0.
  if (e.kind == 'f') e.contentHash = std::hash<std::string>()(ReadFile(path));
  if (e.kind == 'l') e.contentHash = std::hash<std::string>()(fs::read_symlink(path).string());
  return e;
}

}  // namespace

std::map<std::string, EntryState> Snapshot(const std::string& dir) {
  std::map<std::string, EntryState> out;
  if (!Exists(dir)) return out;
  // The iterator never yields the root itself, so it is added here under the empty key.
  out[""] = StateOf(dir);
  // By default the iterator does not descend into directory links, so such a link shows up as one
  // entry.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    out[it->path().lexically_relative(dir).string()] = StateOf(it->path().string());
  }
  return out;
}

std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!Exists(dir)) return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().lexically_relative(dir).string();
    // is_symlink is tested first because is_directory follows the link, which would turn a link to
    // a directory into "<dir>".
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "<dir>";
    else
      out[rel] = ReadFile(it->path().string());
  }
  return out;
}

}  // namespace tvc::testing
