/*
 * Keeps the filter's relative path in step with a walk. Push appends a name and '/', and Pop cuts
 * the text back to where that name began. Text is kept only when the record has path patterns, and
 * only for levels at or past its depth flag.
 */
#include "filter/filter_path_stack.h"

#include "filter/path_filter.h"

namespace tvc {

void FilterPathStack::Begin(std::shared_ptr<const RegFilter> rec) {
  rec_ = std::move(rec);
  tracking_ = rec_ && rec_->hasPathPatterns();
  depthFlag_ = rec_ ? rec_->depthFlag() : 0;
  level_ = 0;
  text_.clear();
  starts_.clear();
}

void FilterPathStack::BeginBelow(std::shared_ptr<const RegFilter> rec, std::string_view relDir) {
  Begin(std::move(rec));
  // Starting at the depth flag puts every component of relDir inside the source directory, so each
  // one is added to the text. Empty components from doubled or trailing '/' are skipped.
  level_ = depthFlag_;  // inside the source directory
  size_t i = 0;
  while (i < relDir.size()) {
    size_t end = relDir.find('/', i);
    if (end == std::string_view::npos) end = relDir.size();
    if (end > i) Push(relDir.substr(i, end - i));
    i = end + 1;
  }
}

void FilterPathStack::Push(std::string_view name) {
  if (tracking_ && level_ >= depthFlag_) {
    starts_.push_back(static_cast<uint32_t>(text_.size()));
    text_.append(name);
    text_ += '/';
  }
  ++level_;
}

void FilterPathStack::Pop() {
  // Decrementing first makes Pop test the same level its matching Push did, so each Pop removes
  // exactly the text that Push added.
  --level_;
  if (tracking_ && level_ >= depthFlag_) {
    text_.resize(starts_.back());
    starts_.pop_back();
  }
}

}  // namespace tvc
