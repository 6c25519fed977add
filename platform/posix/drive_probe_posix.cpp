#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/drive_probe.h"

namespace tvc::platform {
namespace {

// /proc/self/mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One line: id parent MAJ:MIN root mountpoint options [optional...] - fstype source superopts
bool ParseMountLine(const std::string& line, MountEntry* e) {
  std::istringstream in(line);
  std::string id, parent, devs, root, point, opts, field;
  if (!(in >> id >> parent >> devs >> root >> point >> opts)) return false;
  while (in >> field && field != "-") {
  }
  if (field != "-") return false;
  std::string type, source;
  if (!(in >> type >> source)) return false;
  unsigned maj = 0, min = 0;
  if (std::sscanf(devs.c_str(), "%u:%u", &maj, &min) != 2) return false;
  e->mountPoint = Unescape(point);
  e->fsType = Unescape(type);
  e->source = Unescape(source);
  e->devMajor = maj;
  e->devMinor = min;
  return true;
}

// True when `dir` is `path` or one of its ancestors (both absolute, canonical).
bool IsPathPrefix(const std::string& dir, const std::string& path) {
  if (dir == "/") return true;
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

// Canonical form of the nearest existing ancestor of `path` (the path itself when it exists).
bool ExistingRealPath(std::string path, std::string* real, struct stat* st) {
  if (path.empty()) return false;
  for (;;) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) && ::stat(buf, st) == 0) {
      *real = buf;
      return true;
    }
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return false;  // "/" itself failed
    size_t slash = path.rfind('/', end);
    if (slash == std::string::npos) {
      path = ".";  // a relative name without directories: its directory is the current one
    } else {
      path = path.substr(0, slash == 0 ? 1 : slash);
    }
  }
}

std::string ReadLine(const std::string& file) {
  std::ifstream in(file);
  std::string s;
  std::getline(in, s);
  return s;
}

bool ReadDevNumber(const std::string& file, uint32_t* maj, uint32_t* min) {
  unsigned a = 0, b = 0;
  if (std::sscanf(ReadLine(file).c_str(), "%u:%u", &a, &b) != 2) return false;
  *maj = a;
  *min = b;
  return true;
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

class SystemProbe final : public DriveProbe {
 public:
  bool MountPointOf(const std::string& path, MountEntry* mount) override {
    std::string real;
    struct stat st;
    if (!ExistingRealPath(path, &real, &st)) return false;
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return false;
    // The mount that holds the file has the file's device number; of several (bind mounts,
    // mounts stacked on one point) the deepest and, at equal depth, the last mounted wins.
    // btrfs subvolumes report a device number of their own, so without a device match the
    // deepest mount point above the path is taken.
    MountEntry best, bestAny;
    bool found = false, foundAny = false;
    std::string line;
    while (std::getline(in, line)) {
      MountEntry e;
      if (!ParseMountLine(line, &e) || !IsPathPrefix(e.mountPoint, real)) continue;
      if (!foundAny || e.mountPoint.size() >= bestAny.mountPoint.size()) {
        bestAny = e;
        foundAny = true;
      }
      if (e.devMajor == major(st.st_dev) && e.devMinor == minor(st.st_dev) &&
          (!found || e.mountPoint.size() >= best.mountPoint.size())) {
        best = e;
        found = true;
      }
    }
    if (!found && !foundAny) return false;
    *mount = found ? best : bestAny;
    return true;
  }

  bool DeviceOf(const MountEntry& mount, uint32_t* maj, uint32_t* min) override {
    if (mount.devMajor != 0) {
      *maj = mount.devMajor;
      *min = mount.devMinor;
      return true;
    }
    struct stat st;
    if (!mount.source.empty() && mount.source[0] == '/' && ::stat(mount.source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode)) {
      *maj = major(st.st_rdev);
      *min = minor(st.st_rdev);
      return true;
    }
    return false;
  }

  std::vector<DiskEntry> DiskMembers(uint32_t maj, uint32_t min) override {
    std::vector<DiskEntry> out;
    Collect(maj, min, 0, &out);
    return out;
  }

 private:
  static void Add(std::vector<DiskEntry>* out, DiskEntry d) {
    for (const DiskEntry& e : *out)
      if (e.major == d.major && e.minor == d.minor) return;
    out->push_back(std::move(d));
  }

  void Collect(uint32_t maj, uint32_t min, int depth, std::vector<DiskEntry>* out) {
    if (depth > 8) return;  // stacks of virtual devices are shallow; this stops any cycle
    char buf[PATH_MAX];
    std::string link = "/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
    if (!::realpath(link.c_str(), buf)) return;
    std::string dir = buf;
    if (Exists(dir + "/partition")) dir = dir.substr(0, dir.rfind('/'));
    DiskEntry disk;
    disk.name = dir.substr(dir.rfind('/') + 1);
    if (!ReadDevNumber(dir + "/dev", &disk.major, &disk.minor)) return;
    // Device-mapper, md and LVM volumes name the devices they are built on in slaves/.
    std::vector<std::string> slaves = ListNames(dir + "/slaves");
    if (!slaves.empty()) {
      for (const std::string& s : slaves) {
        uint32_t a, b;
        if (ReadDevNumber("/sys/class/block/" + s + "/dev", &a, &b)) Collect(a, b, depth + 1, out);
      }
      return;
    }
    // A loop device stores its data in a file; the disk that matters is the file's disk.
    std::string backing = ReadLine(dir + "/loop/backing_file");
    struct stat st;
    if (!backing.empty() && ::stat(backing.c_str(), &st) == 0 && major(st.st_dev) != 0) {
      size_t before = out->size();
      Collect(major(st.st_dev), minor(st.st_dev), depth + 1, out);
      if (out->size() > before) return;
    }
    disk.rotational = ReadLine(dir + "/queue/rotational") != "0";
    disk.removable = ReadLine(dir + "/removable") == "1";
    Add(out, std::move(disk));
  }
};

}  // namespace

DriveProbe& SystemDriveProbe() {
  static SystemProbe probe;
  return probe;
}

}  // namespace tvc::platform
