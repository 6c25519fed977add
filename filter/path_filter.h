// PathFilter: the include/exclude patterns and the date/size limits of one job, compiled,
// and the check that classifies every listed entry.
//
// Setup (once per job, before any walk): Init with the include and exclude lists, the limits
// and the pattern options; it refuses a pattern that cannot be compiled. Then, per source,
// RegisterRegFilter builds (or shares) the source's record: the patterns compiled into
// automata grouped by kind (file or directory, include or exclude, anchored or any depth)
// and by component count. Walk (per entry): FilterCheck with the walker's FilterPathStack
// and the parent directory's result. docs/filters.md describes the calling protocol.
//
// Thread safety: Init and Clear run while no walk is going on. RegisterRegFilter and Record
// may run on any thread (they take a lock); FilterCheck is const and runs on any number of
// threads at once, each with its own stack.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "filter/date_size_filter.h"
#include "filter/filter_path_stack.h"
#include "filter/filter_types.h"
#include "filter/wild_automaton.h"
#include "filter/wild_pattern.h"
#include "path/path_array.h"

namespace tvc {

// The pattern options of a job on this system. Letter case follows path comparison: exact
// when the process compares paths exactly (path/path_case.h; on POSIX always, because the
// system's names are case-sensitive) or when the job asks for case-sensitive names
// (CASE_SENSITIVE); otherwise letters compare without regard to case. Separators follow the
// system's paths (platform::BackslashSeparatesPaths).
PatternOptions JobPatternOptions(bool caseSensitiveNames);

// The compiled patterns of one source directory.
struct CompiledPatterns {
  // The eight pattern groups.
  enum Group {
    kFileIncAny,
    kFileIncAnchored,
    kFileExcAny,
    kFileExcAnchored,
    kDirIncAny,
    kDirIncAnchored,
    kDirExcAny,
    kDirExcAnchored,
    kGroupNum
  };
  static Group GroupOf(bool isDir, bool anchored, bool include) {
    return static_cast<Group>((isDir ? 4 : 0) + (include ? 0 : 2) + (anchored ? 1 : 0));
  }
  // slots[g][k]: the automata of group g's patterns with k + 1 components.
  std::vector<std::vector<WildAutomaton>> slots[kGroupNum];
};

// The filter record of one source: its base directory, its depth flag and its patterns.
// Immutable once registered; consecutive sources with the same base and depth flag share
// one record.
class RegFilter {
 public:
  const std::string& baseDir() const { return baseDir_; }
  int depthFlag() const { return depthFlag_; }
  bool hasPathPatterns() const { return hasPathPatterns_; }
  const CompiledPatterns& patterns() const { return *patterns_; }

 private:
  friend class PathFilter;
  std::string baseDir_;  // the source directory, ending with a separator
  int depthFlag_ = 0;    // 1 when the listing of the source returns the directory itself
  bool hasPathPatterns_ = false;
  std::shared_ptr<const CompiledPatterns> patterns_;
};

class PathFilter {
 public:
  PathFilter() = default;
  PathFilter(const PathFilter&) = delete;
  PathFilter& operator=(const PathFilter&) = delete;

  // Takes the job's patterns and limits. Every entry of both lists is parsed; an empty entry
  // is skipped. False, with the offending entry in *badPattern, when one cannot be compiled
  // (report IDS_BAD_WILDCARD with it; the job must not start).
  bool Init(const PathArray& include, const PathArray& exclude, const DateSizeLimits& limits,
            const PatternOptions& options, std::string* badPattern);
  // Forgets the job (no filter afterwards).
  void Clear();

  // FILTER_* mode bits of the job; 0 means FilterCheck accepts everything.
  uint32_t mode() const { return mode_; }
  bool hasPathPatterns() const { return (mode_ & FILTER_PATH_MASK) != 0; }
  // The context handed to the top of every source: FILTER_ENTER when directory include
  // patterns exist (only what they select is taken), else FILTER_ACCEPTED.
  int32_t topContext() const {
    return (mode_ & FILTER_DIR_INCLUDE) ? FILTER_ENTER : FILTER_ACCEPTED;
  }
  // Windows syntax only: absolute patterns exist, so every source must be registered before
  // the job starts (a pattern outside a source refuses the job).
  bool hasAbsolutePatterns() const { return hasAbsolute_; }
  const DateSizeLimits& limits() const { return limits_; }
  const PatternOptions& options() const { return options_; }

  // Builds the record of source `index` whose directory is `sourceDir` (an absolute path;
  // a separator is added when missing). An existing record of the source is kept when its
  // depth flag is the same (or there are no path patterns); otherwise the records of this
  // and all later sources are dropped and built again. False, with *badPattern, when an
  // absolute include pattern does not lie below sourceDir or an absolute pattern cannot be
  // compiled below it (fatal: report IDS_BAD_WILDCARD).
  bool RegisterRegFilter(std::string_view sourceDir, int depthFlag, int index,
                         std::string* badPattern);
  // The record of source `index`; null when the source has none yet.
  std::shared_ptr<const RegFilter> Record(int index) const;

  // Classifies one listed entry of the stack's current directory: FILTER_REFUSED,
  // FILTER_ACCEPTED or FILTER_ENTER (directories only), or FILTER_DEPTH_ERROR. `parent` is
  // the result of the directory being listed (topContext() at the top of a source).
  // lastWriteTime and size are used for files only. The stack is changed during the call
  // and restored before it returns.
  int32_t FilterCheck(FilterPathStack& stack, std::string_view name, bool isDir,
                      int64_t lastWriteTime, int64_t size, int32_t parent) const;

 private:
  struct Entry {
    std::string text;  // as given, for messages
    PatternEntry parsed;
    bool include;
  };

  bool Compile(std::string_view baseDir, CompiledPatterns* out, std::string* badPattern) const;
  bool SameBase(std::string_view a, std::string_view b) const;
  bool Matches(const FilterPathStack& stack, size_t n, bool isDir, bool include) const;
  bool LeadsToAnchoredDir(const FilterPathStack& stack, size_t n) const;

  PatternOptions options_;
  DateSizeLimits limits_;
  uint32_t mode_ = 0;
  bool hasAbsolute_ = false;
  std::vector<Entry> entries_;
  // The compiled patterns every source uses when there are no absolute patterns.
  std::shared_ptr<const CompiledPatterns> common_;

  mutable std::mutex recordsMutex_;
  std::vector<std::shared_ptr<const RegFilter>> records_;  // GUARDED_BY(recordsMutex_)
  std::shared_ptr<const RegFilter> lastCreated_;           // GUARDED_BY(recordsMutex_)
};

}  // namespace tvc
