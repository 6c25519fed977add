#include "filter/path_filter.h"

#include <algorithm>

#include "path/path_case.h"
#include "platform/fs.h"

namespace tvc {

namespace {

uint32_t ModeBit(const PatternEntry& p, bool include) {
  if (p.isDir) return include ? FILTER_DIR_INCLUDE : FILTER_DIR_EXCLUDE;
  return include ? FILTER_FILE_INCLUDE : FILTER_FILE_EXCLUDE;
}

// Appends the entry's name to the stack's path for the duration of a check.
class NameOnStack {
 public:
  NameOnStack(std::string& text, std::vector<uint32_t>& starts, std::string_view name)
      : text_(text), starts_(starts), size_(text.size()) {
    starts_.push_back(static_cast<uint32_t>(size_));
    text_.append(name);
  }
  ~NameOnStack() {
    text_.resize(size_);
    starts_.pop_back();
  }

 private:
  std::string& text_;
  std::vector<uint32_t>& starts_;
  size_t size_;
};

bool AnyMatch(const std::vector<WildAutomaton>& automata, std::string_view text) {
  for (const WildAutomaton& a : automata)
    if (a.Match(text)) return true;
  return false;
}

}  // namespace

PatternOptions JobPatternOptions(bool caseSensitiveNames) {
  PatternOptions o;
  o.caseSensitive = caseSensitiveNames || PathCaseSensitive();
  o.windowsSyntax = platform::BackslashSeparatesPaths();
  return o;
}

void PathFilter::Clear() {
  mode_ = 0;
  hasAbsolute_ = false;
  limits_ = DateSizeLimits{};
  entries_.clear();
  common_.reset();
  std::lock_guard<std::mutex> lk(recordsMutex_);
  records_.clear();
  lastCreated_.reset();
}

bool PathFilter::Init(const PathArray& include, const PathArray& exclude,
                      const DateSizeLimits& limits, const PatternOptions& options,
                      std::string* badPattern) {
  Clear();
  options_ = options;
  limits_ = limits;
  for (bool inc : {true, false}) {
    const PathArray& list = inc ? include : exclude;
    for (int i = 0; i < list.Num(); ++i) {
      Entry e{std::string(list.PathView(i)), {}, inc};
      ParseStatus s = ParsePatternEntry(e.text, options_, &e.parsed);
      if (s == ParseStatus::kEmpty) continue;
      if (s == ParseStatus::kBad) {
        *badPattern = e.text;
        Clear();
        return false;
      }
      mode_ |= ModeBit(e.parsed, inc);
      hasAbsolute_ |= e.parsed.absolute;
      entries_.push_back(std::move(e));
    }
  }
  if (limits_.hasDate()) mode_ |= FILTER_DATE;
  if (limits_.hasSize()) mode_ |= FILTER_SIZE;
  if (!hasAbsolute_) {
    auto patterns = std::make_shared<CompiledPatterns>();
    if (!Compile("", patterns.get(), badPattern)) {
      Clear();
      return false;
    }
    common_ = std::move(patterns);
  }
  return true;
}

bool PathFilter::Compile(std::string_view baseDir, CompiledPatterns* out,
                         std::string* badPattern) const {
  for (const Entry& e : entries_) {
    PatternEntry anchoredForm;
    const PatternEntry* p = &e.parsed;
    if (p->absolute) {
      std::string text;
      if (!AnchorAbsolutePattern(e.text, baseDir, options_, &text)) {
        if (!e.include) continue;  // an exclude outside this source does not concern it
        *badPattern = e.text;
        return false;
      }
      if (ParsePatternEntry(text, options_, &anchoredForm) != ParseStatus::kOk) {
        *badPattern = e.text;
        return false;
      }
      p = &anchoredForm;
    }
    auto& slots = out->slots[CompiledPatterns::GroupOf(p->isDir, p->anchored, e.include)];
    const size_t k = p->components.size() - 1;
    if (slots.size() <= k) slots.resize(k + 1);
    std::vector<WildAutomaton>& automata = slots[k];
    if (automata.empty() || !automata.back().AddPattern(p->components)) {
      // The last automaton of the slot is full: the pattern starts another one, unless it
      // is too long to fit even an empty automaton.
      automata.emplace_back(options_.caseSensitive);
      if (!automata.back().AddPattern(p->components)) {
        *badPattern = e.text;
        return false;
      }
    }
  }
  return true;
}

bool PathFilter::SameBase(std::string_view a, std::string_view b) const {
  if (options_.caseSensitive) return a == b;
  return UpperCaseUtf8(a) == UpperCaseUtf8(b);
}

bool PathFilter::RegisterRegFilter(std::string_view sourceDir, int depthFlag, int index,
                                   std::string* badPattern) {
  std::string base(sourceDir);
  const char sep = options_.windowsSyntax ? '\\' : '/';
  if (base.empty() || (base.back() != '/' && base.back() != sep)) base += sep;

  std::lock_guard<std::mutex> lk(recordsMutex_);
  const size_t idx = static_cast<size_t>(index);
  if (idx < records_.size() && records_[idx]) {
    if (!hasPathPatterns() || records_[idx]->depthFlag_ == depthFlag) return true;
    records_.resize(idx);  // this source and every later one are registered again
  }
  std::shared_ptr<const RegFilter> rec;
  if (lastCreated_ && lastCreated_->depthFlag_ == depthFlag &&
      SameBase(lastCreated_->baseDir_, base)) {
    rec = lastCreated_;
  } else {
    auto fresh = std::make_shared<RegFilter>();
    fresh->baseDir_ = base;
    fresh->depthFlag_ = depthFlag;
    fresh->hasPathPatterns_ = hasPathPatterns();
    if (common_) {
      fresh->patterns_ = common_;
    } else {
      auto patterns = std::make_shared<CompiledPatterns>();
      if (!Compile(base, patterns.get(), badPattern)) return false;
      fresh->patterns_ = std::move(patterns);
    }
    rec = std::move(fresh);
    lastCreated_ = rec;
  }
  if (records_.size() <= idx) records_.resize(idx + 1);
  records_[idx] = std::move(rec);
  return true;
}

std::shared_ptr<const RegFilter> PathFilter::Record(int index) const {
  std::lock_guard<std::mutex> lk(recordsMutex_);
  const size_t idx = static_cast<size_t>(index);
  return index >= 0 && idx < records_.size() ? records_[idx] : nullptr;
}

// Whether the stack's path (the entry's name last, n components) is matched by an include
// or exclude pattern of the entry's kind: any-depth patterns against the last k components,
// anchored ones against the whole relative path.
bool PathFilter::Matches(const FilterPathStack& stack, size_t n, bool isDir, bool include) const {
  const CompiledPatterns& p = stack.record()->patterns();
  const std::string_view text = stack.text_;
  const auto& any = p.slots[CompiledPatterns::GroupOf(isDir, false, include)];
  for (size_t k = std::min(any.size(), n); k >= 1; --k) {
    if (AnyMatch(any[k - 1], text.substr(stack.starts_[n - k]))) return true;
  }
  const auto& anchored = p.slots[CompiledPatterns::GroupOf(isDir, true, include)];
  return n <= anchored.size() && AnyMatch(anchored[n - 1], text);
}

// Whether the directory path of n components is the beginning of an anchored directory
// include pattern with more components: entering it could lead to a selected directory.
bool PathFilter::LeadsToAnchoredDir(const FilterPathStack& stack, size_t n) const {
  const auto& anchored = stack.record()->patterns().slots[CompiledPatterns::kDirIncAnchored];
  for (size_t j = n; j < anchored.size(); ++j) {
    for (const WildAutomaton& a : anchored[j]) {
      bool partial = false;
      if (!a.Match(stack.text_, &partial) && partial) return true;
    }
  }
  return false;
}

int32_t PathFilter::FilterCheck(FilterPathStack& stack, std::string_view name, bool isDir,
                                int64_t lastWriteTime, int64_t size, int32_t parent) const {
  if (mode_ == 0) return FILTER_ACCEPTED;
  if (!isDir && limits_.Refuses(lastWriteTime, size)) return FILTER_REFUSED;
  if (!hasPathPatterns()) return FILTER_ACCEPTED;
  // Inside a directory that is only entered, files are not taken.
  if (!isDir && parent != FILTER_ACCEPTED) return FILTER_REFUSED;
  if (!stack.record()) return FILTER_DEPTH_ERROR;
  const int depth = stack.level_ + 1 - stack.depthFlag_;
  // The source directory itself (listed as an entry) is not matched: it keeps the context.
  if (depth <= 0) return isDir ? parent : FILTER_DEPTH_ERROR;
  const size_t n = static_cast<size_t>(depth);

  NameOnStack onStack(stack.text_, stack.starts_, name);
  if ((mode_ & (isDir ? FILTER_DIR_EXCLUDE : FILTER_FILE_EXCLUDE)) &&
      Matches(stack, n, isDir, false)) {
    return FILTER_REFUSED;
  }
  // Everything below a selected directory is inside it.
  if (isDir && parent == FILTER_ACCEPTED) return FILTER_ACCEPTED;
  if (!(mode_ & (isDir ? FILTER_DIR_INCLUDE : FILTER_FILE_INCLUDE))) return parent;
  if (Matches(stack, n, isDir, true)) return FILTER_ACCEPTED;
  if (!isDir) return FILTER_REFUSED;
  const CompiledPatterns& p = stack.record()->patterns();
  // Any-depth directory patterns may select a directory anywhere below this one.
  if (!p.slots[CompiledPatterns::kDirIncAny].empty()) return FILTER_ENTER;
  return LeadsToAnchoredDir(stack, n) ? FILTER_ENTER : FILTER_REFUSED;
}

}  // namespace tvc
