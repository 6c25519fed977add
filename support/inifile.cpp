/*
 * Keeps an INI file in memory as ordered sections, each an ordered list of keys and raw lines, and
 * serves reads and writes against one current section. SetSection picks the current section,
 * creating it when absent. The key methods then read, write and delete keys in that section; with
 * no current section they fail or report not found. Section and key names match without regard to
 * ASCII case. Integer reads go through the string reader and ParseDecimal.
 */
#include "support/inifile.h"

#include <cstring>
#include <limits>

#include "support/encoding.h"
#include "support/strings.h"

namespace tvc {

// ---- TIniSection ----

bool TIniSection::AddKey(std::string_view key, std::string_view value) {
  // The length limit counts key and value together: a 10-byte key leaves room for a value of at
  // most kMaxEntryLen - 11 bytes.
  if (key.empty() || key.size() + value.size() >= TInifile::kMaxEntryLen) return false;
  if (key.find_first_of("=\r\n") != std::string_view::npos) return false;
  if (value.find_first_of("\r\n") != std::string_view::npos) return false;
  // An existing key keeps its place and its stored spelling; only the value changes.
  if (TIniKey* k = FindKey(key)) {
    k->value.assign(value);
    return true;
  }
  keys_.push_back(TIniKey{std::string(key), std::string(value)});
  return true;
}

bool TIniSection::AddRaw(std::string_view line) {
  if (line.size() >= TInifile::kMaxEntryLen) return false;
  // Raw lines are stored with an empty key, and FindKey and DelKey skip raw entries.
  keys_.push_back(TIniKey{std::string(), std::string(line)});
  return true;
}

TIniKey* TIniSection::FindKey(std::string_view key) {
  for (TIniKey& k : keys_)
    if (!k.IsRaw() && AsciiCaseEq(k.key, key)) return &k;
  return nullptr;
}

bool TIniSection::DelKey(std::string_view key) {
  for (auto it = keys_.begin(); it != keys_.end(); ++it) {
    if (!it->IsRaw() && AsciiCaseEq(it->key, key)) {
      keys_.erase(it);
      return true;
    }
  }
  return false;
}

// ---- TInifile: sections ----

TInifile::~TInifile() {
  UnInit();
}

void TInifile::UnInit() {
  sections_.clear();
  cur_ = nullptr;
  fileName_.clear();
  lock_.Unlock();
  lock_.SetPath({});
}

TIniSection* TInifile::Root() {
  for (TIniSection& s : sections_)
    if (s.isRoot()) return &s;
  return nullptr;
}

TIniSection* TInifile::Find(std::string_view name) {
  // An empty name always means the root section.
  if (name.empty()) return Root();
  for (TIniSection& s : sections_)
    if (!s.isRoot() && !s.sealed() && AsciiCaseEq(s.name(), name)) return &s;
  return nullptr;
}

void TInifile::SetSection(std::string_view name) {
  // Leaving a non-root section that has no keys discards it. Switching to that same empty section
  // therefore recreates it at the end.
  if (cur_ && !cur_->isRoot() && cur_->keys().empty()) {
    TIniSection* gone = cur_;
    cur_ = nullptr;
    sections_.remove_if([gone](const TIniSection& s) { return &s == gone; });
  }
  if (TIniSection* s = Find(name)) {
    cur_ = s;
    return;
  }
  if (name.empty()) {  // no root yet (Init not called): the root goes first
    sections_.emplace_front(std::string(), true);
    cur_ = &sections_.front();
    return;
  }
  sections_.emplace_back(std::string(name), false);
  cur_ = &sections_.back();
}

bool TInifile::DelSection(std::string_view name) {
  // The root cannot be deleted by name.
  if (name.empty()) return false;
  TIniSection* s = Find(name);
  if (!s) return false;
  // cur_ is cleared so it never points at a removed section.
  if (cur_ == s) cur_ = nullptr;
  sections_.remove_if([s](const TIniSection& x) { return &x == s; });
  return true;
}

bool TInifile::HasSection(std::string_view name) const {
  // Find changes nothing; the cast only reuses its non-const form.
  return const_cast<TInifile*>(this)->Find(name) != nullptr;
}

// ---- TInifile: keys of the current section ----

const TIniKey* TInifile::FindInCurrent(std::string_view key) const {
  return cur_ ? cur_->FindKey(key) : nullptr;
}

bool TInifile::DelKey(std::string_view key) {
  return cur_ && cur_->DelKey(key);
}

bool TInifile::SetStr(std::string_view key, std::string_view value) {
  return cur_ && cur_->AddKey(key, value);
}

bool TInifile::SetStr(std::string_view key, const char* value) {
  if (!value) return DelKey(key);
  return SetStr(key, std::string_view(value));
}

bool TInifile::HasKey(std::string_view key) const {
  return FindInCurrent(key) != nullptr;
}

int TInifile::GetStr(std::string_view key, char* buf, int size, std::string_view def,
                     bool* notFound) const {
  const TIniKey* k = FindInCurrent(key);
  if (notFound) *notFound = (k == nullptr);
  // notFound is still set, but a null buffer or size <= 0 returns 0, not a needed length.
  if (!buf || size <= 0) return 0;
  std::string_view v = k ? std::string_view(k->value) : def;
  // Cuts at a character boundary. With size 4 and the value "äbc" (ä is two bytes), the copy is
  // "äb", 3 bytes.
  size_t n = Utf8CutLength(v, static_cast<size_t>(size) - 1);
  if (n > 0) memcpy(buf, v.data(), n);  // an empty default may have no data pointer
  buf[n] = '\0';
  return static_cast<int>(n);
}

std::string TInifile::GetStr(std::string_view key, std::string_view def, bool* notFound) const {
  const TIniKey* k = FindInCurrent(key);
  if (notFound) *notFound = (k == nullptr);
  return std::string(k ? std::string_view(k->value) : def);
}

int64_t ParseDecimal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // Accumulate negatively so that INT64_MIN is reachable; saturate on overflow.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t v = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int d = s[i] - '0';
    // (kMin + d) / 10 is the smallest v for which v * 10 - d stays in range. v =
    // -922337203685477580 passes for d = 8, giving INT64_MIN, and fails for d = 9.
    if (v < (kMin + d) / 10) overflow = true;
    // After an overflow, the remaining digits are still consumed but ignored.
    if (!overflow) v = v * 10 - d;
  }
  if (overflow) return neg ? kMin : std::numeric_limits<int64_t>::max();
  if (neg) return v;
  // Positive text "9223372036854775808" accumulates to INT64_MIN, which cannot be negated, so it
  // saturates to INT64_MAX.
  return v == kMin ? std::numeric_limits<int64_t>::max() : -v;
}

int TInifile::GetInt(std::string_view key, int def) const {
  int64_t v = GetInt64(key, def);
  // Values outside the int range clamp to its limits. For example, 3000000000 becomes INT_MAX.
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

int64_t TInifile::GetInt64(std::string_view key, int64_t def) const {
  // A value longer than 99 bytes is cut before parsing.
  char buf[100];
  GetStr(key, buf, sizeof buf);
  // A missing key and a present empty value both give def. Text without leading digits parses as
  // 0.
  if (buf[0] == '\0') return def;
  return ParseDecimal(buf);
}

bool TInifile::SetInt(std::string_view key, int value) {
  return SetStr(key, std::to_string(value));
}

bool TInifile::SetInt64(std::string_view key, int64_t value) {
  return SetStr(key, std::to_string(value));
}

void TInifile::IniVersionToTop() {
  if (!cur_) return;
  auto& keys = cur_->keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    // Moves the first ini_version key to index 0 and keeps the order of the other entries.
    if (!keys[i].IsRaw() && AsciiCaseEq(keys[i].key, "ini_version")) {
      TIniKey k = std::move(keys[i]);
      keys.erase(keys.begin() + static_cast<ptrdiff_t>(i));
      keys.insert(keys.begin(), std::move(k));
      return;
    }
  }
}

}  // namespace tvc
