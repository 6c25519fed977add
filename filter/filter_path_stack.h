// FilterPathStack: one walker's position in a source tree, as the filter sees it.
//
// The filter matches patterns against the path of an entry relative to the source directory
// ("docs/api/index.html"). Each thread that walks a tree (the reader, a deletion walk) keeps
// one stack: it starts the stack at a source with Begin, pushes a directory's name before it
// checks that directory's entries and pops it afterwards. The stack keeps the relative path
// and where each component begins, so a check never splits a path again.
//
// Thread safety: one stack belongs to one thread at a time; the record it refers to is
// immutable and shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tvc {

class RegFilter;

class FilterPathStack {
 public:
  // Starts at the listing level of a source: the entries checked next are those the listing
  // of the source returns (the source directory itself when the record's depth flag is 1, or
  // the directory's contents when it is 0). `rec` may be null when the job has no filter.
  void Begin(std::shared_ptr<const RegFilter> rec);
  // Starts inside the directory `relDir` below the source directory ("" for the source
  // directory itself; components separated by "/"). Used by a walk that begins deeper in the
  // tree, such as the deletion of a destination-only directory.
  void BeginBelow(std::shared_ptr<const RegFilter> rec, std::string_view relDir);
  // Enters the directory `name` of the current level: its entries are checked next.
  void Push(std::string_view name);
  // Leaves the directory entered last. REQUIRES: level() > 0.
  void Pop();

  // Directories entered since Begin (BeginBelow counts the directories it starts in).
  int level() const { return level_; }
  const RegFilter* record() const { return rec_.get(); }
  // The relative path of the current directory, each component followed by "/" (empty at
  // the source directory, and always empty when the job has no path patterns).
  const std::string& relDir() const { return text_; }

 private:
  friend class PathFilter;

  std::shared_ptr<const RegFilter> rec_;
  bool tracking_ = false;  // the record has path patterns: keep the text
  int depthFlag_ = 0;
  int level_ = 0;
  std::string text_;              // relative path of the current directory, "a/b/"
  std::vector<uint32_t> starts_;  // offset in text_ where each component begins
};

}  // namespace tvc
