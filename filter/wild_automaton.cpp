#include "filter/wild_automaton.h"

#include <algorithm>

#include "path/path_case.h"

namespace tvc {

namespace {

// SimpleUpperCase maps no code point at or above this one, and none below it onto one at or
// above it: sets fold their members below it and keep the rest as plain ranges.
constexpr char32_t kCaseFoldLimit = 0x530;

}  // namespace

char32_t WildAutomaton::Key(char32_t c) const {
  return caseSensitive_ ? c : SimpleUpperCase(c);
}

int WildAutomaton::StatesNeeded(const std::vector<WildComponent>& components) const {
  int n = 1 + static_cast<int>(components.size()) - 1;  // entry state and separators
  bool endsWithRun = false;
  for (const WildComponent& comp : components) {
    for (const WildElem& e : comp) {
      if (e.kind != WildElem::kAnyRun) ++n;
      endsWithRun = e.kind == WildElem::kAnyRun;
    }
  }
  return endsWithRun ? n : n + 1;  // the end-of-text state
}

void WildAutomaton::Grow(int words) {
  auto widen = [&](std::vector<Word>& bits) { bits.resize(static_cast<size_t>(words), 0); };
  widen(entries_);
  widen(accept_);
  widen(loops_);
  widen(anyBut_);
  widen(sepStates_);
  for (auto& [c, bits] : sparsePos_) widen(bits);
  for (auto& [c, bits] : sparseNeg_) widen(bits);
  std::vector<Word> dense(static_cast<size_t>(kDense) * words, 0);
  for (int k = 0; k < kDense && words_ > 0; ++k)
    std::copy_n(&dense_[static_cast<size_t>(k) * words_], words_,
                &dense[static_cast<size_t>(k) * words]);
  dense_ = std::move(dense);
  words_ = words;
}

void WildAutomaton::AddLiteral(int state, char32_t c) {
  char32_t k = Key(c);
  if (k < kDense) {
    SetBit(dense_, static_cast<int>(k) * words_ * 64 + state);
  } else {
    auto& bits = sparsePos_[k];
    bits.resize(static_cast<size_t>(words_), 0);
    SetBit(bits, state);
  }
}

// Enters the members of a set for `state`: folded single code points in the tables, the
// part above the folded area as ranges. Dense members of a negated set are only noted in
// denseMembers (the caller enters every other dense code point).
void WildAutomaton::AddMembers(int state, const std::vector<std::pair<char32_t, char32_t>>& ranges,
                               bool negated, std::vector<bool>* denseMembers) {
  const char32_t limit = caseSensitive_ ? kDense : kCaseFoldLimit;
  for (auto [lo, hi] : ranges) {
    for (char32_t m = lo; m <= hi && m < limit; ++m) {
      char32_t k = Key(m);
      if (k < kDense) {
        if (negated) {
          (*denseMembers)[k] = true;
        } else {
          SetBit(dense_, static_cast<int>(k) * words_ * 64 + state);
        }
      } else {
        auto& bits = negated ? sparseNeg_[k] : sparsePos_[k];
        bits.resize(static_cast<size_t>(words_), 0);
        SetBit(bits, state);
      }
    }
    if (hi >= limit) ranges_.push_back({std::max(lo, limit), hi, state, negated});
  }
}

void WildAutomaton::AddSetState(int state, const WildElem& set) {
  AddMembers(state, set.ranges, false, nullptr);
}

// A state entered on every character except the end of the text and the listed ones (and
// the separator when excludeSeparator).
void WildAutomaton::AddAnyButState(int state,
                                   const std::vector<std::pair<char32_t, char32_t>>& excluded,
                                   bool excludeSeparator) {
  SetBit(anyBut_, state);
  std::vector<bool> denseExcluded(kDense, false);
  denseExcluded[0] = true;
  if (excludeSeparator) denseExcluded['/'] = true;
  AddMembers(state, excluded, true, &denseExcluded);
  for (int k = 0; k < kDense; ++k)
    if (!denseExcluded[k]) SetBit(dense_, k * words_ * 64 + state);
}

void WildAutomaton::CompileElement(const WildElem& e) {
  switch (e.kind) {
    case WildElem::kLiteral:
      AddLiteral(++last_, e.ch);
      break;
    case WildElem::kAnyRun:  // stays in the state before it on anything but a separator
      SetBit(loops_, last_);
      break;
    case WildElem::kAnyChar:
      AddAnyButState(++last_, {}, true);
      break;
    case WildElem::kSet:
      if (e.negated) {
        AddAnyButState(++last_, e.ranges, false);
      } else {
        AddSetState(++last_, e);
      }
      break;
  }
}

bool WildAutomaton::AddPattern(const std::vector<WildComponent>& components) {
  const int need = StatesNeeded(components);
  if (last_ + need >= kMaxStates) return false;
  const int words = (last_ + need + 128) / 128 * kWordsPerStep;
  if (words > words_) Grow(words);
  SetBit(entries_, ++last_);
  bool endsWithRun = false;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) {
      AddLiteral(++last_, U'/');
      SetBit(sepStates_, last_);
    }
    for (const WildElem& e : components[i]) {
      CompileElement(e);
      endsWithRun = e.kind == WildElem::kAnyRun;
    }
  }
  if (!endsWithRun) AddLiteral(++last_, U'\0');
  SetBit(accept_, last_);
  return true;
}

const WildAutomaton::Word* WildAutomaton::EnterSet(char32_t c, Word* scratch) const {
  const char32_t k = Key(c);
  if (k < kDense) return &dense_[static_cast<size_t>(k) * words_];
  Word neg[kMaxWords] = {};
  std::fill_n(scratch, words_, 0);
  if (auto it = sparsePos_.find(k); it != sparsePos_.end())
    for (int w = 0; w < words_; ++w) scratch[w] |= it->second[w];
  if (auto it = sparseNeg_.find(k); it != sparseNeg_.end())
    for (int w = 0; w < words_; ++w) neg[w] |= it->second[w];
  for (const Range& r : ranges_) {
    if (k < r.lo || k > r.hi) continue;
    Word* dst = r.negated ? neg : scratch;
    dst[r.state / 64] |= Word{1} << (r.state % 64);
  }
  for (int w = 0; w < words_; ++w) scratch[w] |= anyBut_[w] & ~neg[w];
  return scratch;
}

bool WildAutomaton::Match(std::string_view text, bool* partial) const {
  if (partial) *partial = false;
  if (last_ < 0) return false;
  Word active[kMaxWords], shifted[kMaxWords], scratch[kMaxWords];
  std::copy_n(entries_.data(), words_, active);
  size_t i = 0;
  for (;;) {
    const bool end = i >= text.size();
    const char32_t c = end ? U'\0' : NextWildChar(text, &i);
    const Word* enter = EnterSet(c, scratch);
    const bool stay = c != U'/';
    Word carry = 0, any = 0;
    for (int w = 0; w < words_; ++w) {
      const Word a = active[w];
      shifted[w] = (a << 1) | carry;
      carry = a >> 63;
      active[w] = (shifted[w] & enter[w]) | (stay ? a & loops_[w] : 0);
      any |= active[w];
    }
    if (end) break;
    if (any == 0) return false;
  }
  bool accepted = false, boundary = false;
  for (int w = 0; w < words_; ++w) {
    accepted |= (active[w] & accept_[w]) != 0;
    boundary |= (shifted[w] & sepStates_[w]) != 0;
  }
  if (partial) *partial = !accepted && boundary;
  return accepted;
}

}  // namespace tvc
