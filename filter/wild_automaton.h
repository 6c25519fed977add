// A bit-parallel automaton that matches a text against several wildcard patterns at once.
//
// Every pattern element takes one state (a literal, "?", a set; "*" is a self-loop on the
// state before it), each pattern has an entry state, and a pattern that does not end with
// "*" has a final state for the end of the text. One step over a character shifts the set
// of active states by one and keeps the states whose element accepts the character, plus
// the "*" states the character may stay in. So a text costs one pass with a few word
// operations per character, however many patterns share the automaton. The character tables
// are dense for the first 256 code points and sparse above.
//
// Patterns of one automaton share its letter-case rule. A filter puts all patterns of the
// same kind and component count into one automaton; when it is full (kMaxStates) the filter
// starts another one.
//
// Thread safety: AddPattern mutates; Match is const and may run on any number of threads
// once compiling is over.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filter/wild_pattern.h"

namespace tvc {

class WildAutomaton {
 public:
  static constexpr int kMaxStates = 2048;
  static constexpr int kWordsPerStep = 2;  // capacity grows by 128 states

  explicit WildAutomaton(bool caseSensitive) : caseSensitive_(caseSensitive) {}

  // Adds a pattern given as its components (joined by separators). False, with the
  // automaton unchanged, when the pattern does not fit into the states left.
  bool AddPattern(const std::vector<WildComponent>& components);

  // Whether the whole `text` (components joined by "/") matches one of the patterns. With
  // `partial`, *partial is set to whether the text is not matched but is the beginning of a
  // pattern up to the end of one of its components (so a deeper path could still match).
  bool Match(std::string_view text, bool* partial = nullptr) const;

  bool empty() const { return last_ < 0; }
  int states() const { return last_ + 1; }

 private:
  static constexpr int kMaxWords = kMaxStates / 64;
  static constexpr int kDense = 256;
  using Word = uint64_t;

  struct Range {
    char32_t lo, hi;
    int state;
    bool negated;
  };

  int StatesNeeded(const std::vector<WildComponent>& components) const;
  void Grow(int words);
  void SetBit(std::vector<Word>& bits, int state) const {
    bits[state / 64] |= Word{1} << (state % 64);
  }
  char32_t Key(char32_t c) const;
  void AddLiteral(int state, char32_t c);
  void AddSetState(int state, const WildElem& set);
  void AddAnyButState(int state, const std::vector<std::pair<char32_t, char32_t>>& excluded,
                      bool excludeSeparator);
  void AddMembers(int state, const std::vector<std::pair<char32_t, char32_t>>& ranges, bool negated,
                  std::vector<bool>* denseMembers);
  void CompileElement(const WildElem& e);
  // The states entered on character c (before the shift is applied).
  const Word* EnterSet(char32_t c, Word* scratch) const;

  bool caseSensitive_;
  int words_ = 0;  // bit-set width in 64-bit words
  int last_ = -1;  // highest state in use
  std::vector<Word> entries_, accept_, loops_, anyBut_, sepStates_;
  std::vector<Word> dense_;  // kDense rows of words_: states entered on that (folded) code point
  // Code points at or above kDense: states of literal and set members, and of negated sets.
  std::unordered_map<char32_t, std::vector<Word>> sparsePos_, sparseNeg_;
  std::vector<Range> ranges_;  // set ranges above the folded area, kept as ranges
};

}  // namespace tvc
