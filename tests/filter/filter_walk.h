// In-memory trees and the walks the engine makes over them, following the calling protocol of
// docs/filters.md: the copy walk (what is copied, which directories are created, what is
// counted) and the deletion walk (what is removed, what is kept and counted).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filter/delete_filter.h"
#include "filter/path_filter.h"

namespace tvc::testing {

struct MemNode {
  bool isDir = false;
  int64_t mtime = 0, size = 0;
  std::map<std::string, MemNode> kids;
};

// A tree from paths below its root; a path ending with "/" is a directory. Parents are made
// as needed.
inline MemNode MakeTree(const std::vector<std::string>& paths, int64_t mtime = 0) {
  MemNode root;
  root.isDir = true;
  for (const std::string& p : paths) {
    MemNode* cur = &root;
    size_t i = 0;
    while (i < p.size()) {
      size_t end = p.find('/', i);
      bool dir = end != std::string::npos;
      if (!dir) end = p.size();
      MemNode& next = cur->kids[p.substr(i, end - i)];
      next.isDir = next.isDir || dir;
      next.mtime = mtime;
      cur = &next;
      i = end + 1;
    }
  }
  return root;
}

struct CopyWalkResult {
  std::set<std::string> made;  // files copied, and directories created (with a final "/")
  int64_t filterSkips = 0;
  int64_t skipDirs = 0;
  int depthErrors = 0;
};

// The reader's walk of one source: entries are checked in their parent's context; a
// directory that is entered is queued and created only when something is made inside it,
// or at once when it is selected (result 2) and empty directories are not skipped.
class CopyWalk {
 public:
  CopyWalk(PathFilter& f, bool skipEmptyDir) : f_(f), skipEmpty_(skipEmptyDir) {}

  // Walks `root` as source 0 (directory "/base/" + name). With `sourceItself` the source directory
  // is listed as an entry named `name` (the depth flag is 1).
  CopyWalkResult Run(const MemNode& root, bool sourceItself = false,
                     const std::string& name = "src") {
    std::string bad;
    EXPECT_TRUE(f_.RegisterRegFilter("/base/" + name, sourceItself, 0, &bad));
    stack_.Begin(f_.Record(0));
    if (sourceItself) {
      MemNode top;
      top.isDir = true;
      top.kids.emplace(name, root);
      Level(top, f_.topContext(), "");
    } else {
      Level(root, f_.topContext(), "");
    }
    return r_;
  }

 private:
  void Flush() {
    for (const std::string& d : queue_) r_.made.insert(d);
    queue_.clear();
  }

  void Level(const MemNode& dir, int32_t parent, const std::string& prefix) {
    std::vector<std::pair<const std::string*, int32_t>> dirs;
    for (const auto& [name, node] : dir.kids) {
      int32_t res = f_.FilterCheck(stack_, name, node.isDir, node.mtime, node.size, parent);
      if (res == FILTER_DEPTH_ERROR) ++r_.depthErrors;
      if (res == FILTER_REFUSED || res == FILTER_DEPTH_ERROR) {
        ++r_.filterSkips;
        continue;
      }
      if (node.isDir) {
        dirs.emplace_back(&name, res);
      } else {
        Flush();
        r_.made.insert(prefix + name);
      }
    }
    for (auto [name, res] : dirs) {
      queue_.push_back(prefix + *name + "/");
      if (res == FILTER_ACCEPTED && !skipEmpty_) Flush();
      stack_.Push(*name);
      Level(dir.kids.at(*name), res, prefix + *name + "/");
      stack_.Pop();
      if (!queue_.empty()) {
        ++r_.skipDirs;
        queue_.pop_back();
      }
    }
  }

  PathFilter& f_;
  bool skipEmpty_;
  FilterPathStack stack_;
  std::vector<std::string> queue_;
  CopyWalkResult r_;
};

struct DeleteWalkResult {
  std::set<std::string> removed;  // files, and directories with a final "/"
  int64_t kept = 0;               // entries refused (delTreeSkips)
};

// A deletion walk of the contents of `dir`, whose entries are checked in context `context`;
// `stack` stands in the directory. Returns whether an entry was kept at any depth.
inline bool DeleteTree(const PathFilter& f, FilterPathStack& stack, const MemNode& dir,
                       int32_t context, const std::string& prefix, int delMode, bool isDeleteJob,
                       bool delDirWithFilter, DeleteWalkResult* r) {
  bool keptHere = false;
  for (const auto& [name, node] : dir.kids) {
    int32_t res = f.FilterCheck(stack, name, node.isDir, node.mtime, node.size, context);
    if (res == FILTER_REFUSED || res == FILTER_DEPTH_ERROR) {
      ++r->kept;
      keptHere = true;
      continue;
    }
    if (!node.isDir) {
      r->removed.insert(prefix + name);
      continue;
    }
    stack.Push(name);
    bool keptInside = DeleteTree(f, stack, node, res, prefix + name + "/", delMode, isDeleteJob,
                                 delDirWithFilter, r);
    stack.Pop();
    if (MayRemoveDirectory(delMode, keptInside, isDeleteJob, delDirWithFilter, f.mode())) {
      r->removed.insert(prefix + name + "/");
    } else {
      keptHere = true;  // the directory stays, and so must its parents
    }
  }
  return keptHere;
}

}  // namespace tvc::testing
