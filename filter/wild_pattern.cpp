/*
 * Turns wildcard pattern texts into components of elements, decodes UTF-8 for patterns, and ties
 * absolute Windows patterns to a source directory. ParsePatternEntry strips an absolute root and
 * has TokenReader split the text into separators and elements. A leading separator marks the
 * pattern anchored and a trailing one marks it directory-only. BuildComponents then groups the
 * rest into components, resolving "." and "..". AnchorAbsolutePattern compares an absolute pattern
 * with a base directory and returns the remainder as an anchored text, which the caller parses
 * again.
 */
#include "filter/wild_pattern.h"

#include "path/path_case.h"

namespace tvc {

namespace {

bool IsSep(char c, const PatternOptions& opt) {
  return c == '/' || (opt.windowsSyntax && c == '\\');
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A parsed piece of a pattern text: a separator or one element.
struct Token {
  bool sep = false;
  WildElem elem;
};

class TokenReader {
 public:
  TokenReader(std::string_view text, const PatternOptions& opt) : t_(text), opt_(opt) {}

  bool Run(std::vector<Token>* out) {
    while (i_ < t_.size()) {
      Token tok;
      if (!Next(&tok)) return false;
      out->push_back(std::move(tok));
    }
    return true;
  }

 private:
  bool Next(Token* tok) {
    char c = t_[i_];
    if (IsSep(c, opt_)) {
      ++i_;
      tok->sep = true;
      return true;
    }
    WildElem& e = tok->elem;
    // With windowsSyntax, IsSep has already taken "\", so this escape exists only in POSIX syntax;
    // a trailing "\" or "\/" makes the pattern bad.
    if (c == '\\') {  // POSIX syntax: the next character is literal
      if (++i_ >= t_.size() || t_[i_] == '/') return false;  // a name never holds "/"
      e.ch = NextWildChar(t_, &i_);
      return true;
    }
    if (c == '*' || c == '?') {
      ++i_;
      e.kind = c == '*' ? WildElem::kAnyRun : WildElem::kAnyChar;
      return true;
    }
    if (c == '[') {
      ++i_;
      return ReadSet(&e);
    }
    e.ch = NextWildChar(t_, &i_);
    return true;
  }

  // One member character of a set; "\" makes the next character a member.
  bool Member(char32_t* c) {
    // Inside a set "\" escapes in both syntaxes; a "\" at the end of the text is refused.
    if (t_[i_] == '\\' && ++i_ >= t_.size()) return false;
    *c = NextWildChar(t_, &i_);
    return true;
  }

  // The set after "[", up to and including its "]".
  bool ReadSet(WildElem* e) {
    e->kind = WildElem::kSet;
    // Only a "!" or "^" right after "[" negates; a "]" right after "[" closes the set with no
    // members, which is refused below.
    if (i_ < t_.size() && (t_[i_] == '!' || t_[i_] == '^')) {
      e->negated = true;
      ++i_;
    }
    for (;;) {
      if (i_ >= t_.size()) return false;  // unterminated
      if (t_[i_] == ']') {
        ++i_;
        break;
      }
      char32_t lo, hi;
      if (!Member(&lo)) return false;
      hi = lo;
      if (i_ < t_.size() && t_[i_] == '-') {
        // A "-" needs an upper bound: "[a-]" is bad, and so is "[z-a]" because hi < lo.
        if (i_ + 1 >= t_.size() || t_[i_ + 1] == ']') return false;
        ++i_;
        if (!Member(&hi) || hi < lo) return false;
      }
      e->ranges.emplace_back(lo, hi);
    }
    // An empty set could never match: refused rather than silently selecting nothing.
    return !e->ranges.empty();
  }

  std::string_view t_;
  const PatternOptions& opt_;
  size_t i_ = 0;
};

bool IsDots(const WildComponent& c, size_t n) {
  if (c.size() != n) return false;
  for (const WildElem& e : c)
    if (e.kind != WildElem::kLiteral || e.ch != U'.') return false;
  return true;
}

// Splits the tokens at separators into components; empty components (repeated separators)
// vanish, "." is dropped and ".." removes the component before it.
bool BuildComponents(const std::vector<Token>& toks, size_t from, size_t to,
                     std::vector<WildComponent>* out) {
  WildComponent cur;
  auto flush = [&]() {
    if (cur.empty()) return true;
    if (IsDots(cur, 2)) {
      // For "a/../../b" the second ".." finds no component to remove, so the pattern is bad.
      if (out->empty()) return false;  // would leave the source directory
      out->pop_back();
    } else if (!IsDots(cur, 1)) {
      out->push_back(std::move(cur));
    }
    cur.clear();
    return true;
  };
  for (size_t k = from; k < to; ++k) {
    if (toks[k].sep) {
      if (!flush()) return false;
    } else {
      cur.push_back(toks[k].elem);
    }
  }
  // A pattern that resolves to nothing, such as "./" or "a/..", is bad.
  return flush() && !out->empty();
}

// Length of the root of an absolute Windows pattern: "C:" or "\\server\share".
size_t AbsoluteRootLen(std::string_view text, const PatternOptions& opt) {
  // "C:\x" gives 2, so the rest "\x" begins with a separator and is parsed as anchored. For
  // "\\server\share\dir", i skips "server", its separator and "share", stopping at the separator
  // before "dir".
  if (IsAsciiLetter(text[0])) return 2;
  size_t i = 2;
  for (int part = 0; part < 2; ++part) {
    while (i < text.size() && !IsSep(text[i], opt)) ++i;
    if (part == 0 && i < text.size()) ++i;
  }
  return i;
}

}  // namespace

char32_t NextWildChar(std::string_view text, size_t* i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const size_t at = *i;
  const unsigned char b0 = byte(at);
  size_t n = 1;
  char32_t c = b0;
  // 0xC0 and 0xC1 would only start overlong forms, so they fall through to the raw-byte case.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07;
  } else if (b0 >= 0x80) {
    // A byte that cannot start a sequence becomes kRawByteBase plus the byte, and only one byte is
    // consumed, so decoding never fails on any input.
    ++*i;
    return kRawByteBase + b0;
  }
  if (n > 1) {
    bool ok = at + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) {
      ok = (byte(at + k) & 0xC0) == 0x80;
      if (ok) c = (c << 6) | (byte(at + k) & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, surrogates and values above 0x10FFFF; the lead
    // byte is then kept as a raw byte.
    ok = ok && !(n == 3 && c < 0x800) && !(n == 4 && c < 0x10000) && c <= 0x10FFFF &&
         !(c >= 0xD800 && c <= 0xDFFF);
    if (!ok) {
      ++*i;
      return kRawByteBase + b0;
    }
  }
  *i = at + n;
  return c;
}

bool IsAbsolutePattern(std::string_view text, const PatternOptions& opt) {
  if (!opt.windowsSyntax) return false;
  if (text.size() >= 2 && IsSep(text[0], opt) && IsSep(text[1], opt)) return true;
  // "C:x" is relative to a drive's current directory and is not taken as absolute.
  return text.size() >= 3 && IsAsciiLetter(text[0]) && text[1] == ':' && IsSep(text[2], opt);
}

ParseStatus ParsePatternEntry(std::string_view text, const PatternOptions& opt, PatternEntry* out) {
  *out = PatternEntry{};
  if (text.empty()) return ParseStatus::kEmpty;
  if (IsAbsolutePattern(text, opt)) {
    out->absolute = true;
    text.remove_prefix(AbsoluteRootLen(text, opt));
    if (text.empty()) return ParseStatus::kBad;
  }
  std::vector<Token> toks;
  if (!TokenReader(text, opt).Run(&toks)) return ParseStatus::kBad;
  size_t from = 0, to = toks.size();
  // For "/" alone, the separator is taken as the anchor, nothing is left, and BuildComponents
  // refuses the empty result.
  if (to > 0 && toks[0].sep) {
    out->anchored = true;
    ++from;
  }
  if (to > from && toks[to - 1].sep) {
    out->isDir = true;
    --to;
  }
  if (!BuildComponents(toks, from, to, &out->components)) return ParseStatus::kBad;
  return ParseStatus::kOk;
}

bool AnchorAbsolutePattern(std::string_view text, std::string_view baseDir,
                           const PatternOptions& opt, std::string* anchored) {
  size_t i = 0, j = 0;
  // Separators of either kind match each other; other characters are compared as code points,
  // upper-cased when names ignore case.
  while (j < baseDir.size()) {
    if (i >= text.size()) return false;
    if (IsSep(baseDir[j], opt) || IsSep(text[i], opt)) {
      if (!IsSep(baseDir[j], opt) || !IsSep(text[i], opt)) return false;
      ++i, ++j;
      continue;
    }
    char32_t a = NextWildChar(text, &i), b = NextWildChar(baseDir, &j);
    if (!opt.caseSensitive) a = SimpleUpperCase(a), b = SimpleUpperCase(b);
    if (a != b) return false;
  }
  // The base must end at a component boundary: base "C:\src\" and pattern "C:\src\a\*.txt" leave
  // "a\*.txt", which becomes "/a\*.txt".
  if (baseDir.empty() || !IsSep(baseDir.back(), opt)) return false;
  *anchored = "/";
  anchored->append(text.substr(i));
  return true;
}

}  // namespace tvc
