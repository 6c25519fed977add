// Reading, writing and locking of TInifile.
#include <cstdio>

#include "platform/dirs.h"
#include "platform/path_style.h"
#include "platform/whole_file.h"
#include "support/hash.h"
#include "support/inifile.h"
#include "support/strings.h"

namespace tvc {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// Compares ASCII ranges directly, so the result never depends on the locale; any byte of 0x80 or
// above, such as the first byte of a UTF-8 letter, fails and leaves the line raw.
bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Holds the lock for a scope unless the owner already holds it; a lock that cannot be had
// lets the operation go ahead unlocked.
class ScopedIniLock {
 public:
  // Lock's result is ignored, so a lock that cannot be had does not stop the operation; release_
  // is false when the owner already held the lock, so leaving the scope keeps the owner's lock.
  ScopedIniLock(TInifile* ini, bool alreadyHeld) : ini_(ini), release_(!alreadyHeld) {
    ini_->Lock();
  }
  ~ScopedIniLock() {
    if (release_) ini_->UnLock();
  }

 private:
  TInifile* ini_;
  bool release_;
};

}  // namespace

// Example: "/etc/x/a.ini" gives the base "a.ini" and the lock file "a.ini_<hex>.lock" in the
// runtime directory; the hash covers the whole path, so same-named files in different directories
// get different lock files.
std::string TInifile::LockPath(const std::string& iniPath) {
  size_t slash = iniPath.size();
  while (slash > 0 && !platform::IsPathSep(iniPath[slash - 1])) --slash;
  std::string base = iniPath.substr(slash);
  if (base.size() > 200) base.resize(200);  // keep the lock file name within NAME_MAX
  char hex[16];
  snprintf(hex, sizeof hex, "%x", MakeHash(iniPath.data(), iniPath.size()));
  return platform::AppendPath(platform::RuntimeDir(), base + "_" + hex + ".lock");
}

bool TInifile::Lock() {
  if (fileName_.empty()) return false;
  if (lock_.path().empty()) lock_.SetPath(LockPath(fileName_));
  if (lock_.held()) return true;
  return lock_.Lock().ok();
}

void TInifile::UnLock() {
  lock_.Unlock();
}

bool TInifile::Init(const std::string& path) {
  fileName_ = path;
  lock_.Unlock();
  lock_.SetPath({});
  ScopedIniLock guard(this, lock_.held());
  // The root is created only when missing, so a second Init adds to the model; at the front it
  // receives the lines before the first header, which BuildText writes with no header.
  if (!Root()) sections_.emplace_front(std::string(), true);
  cur_ = nullptr;
  auto text = platform::ReadWholeFile(path);
  if (!text.ok()) return false;
  Parse(text.value());
  return true;
}

void TInifile::Parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TIniSection* receiver = Root();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    // Runs of CR and LF count as one break: "a\r\n\r\nb" gives the lines "a" and "b".
    if (end > pos) ParseLine(text.substr(pos, end - pos), receiver);
    pos = text.find_first_not_of("\r\n", end);
    if (pos == std::string_view::npos) break;
  }
}

void TInifile::ParseLine(std::string_view line, TIniSection*& receiver) {
  size_t lead = line.find_first_not_of(kBlanks);
  std::string_view t = lead == std::string_view::npos ? std::string_view() : line.substr(lead);

  // Section header: "[" and a later "]"; the name runs to the last "]".
  if (!t.empty() && t[0] == '[' && t.find(']', 1) != std::string_view::npos) {
    // Example: "[a]b] x" gives the name "a]b"; the text after the last "]" is not kept.
    std::string_view name = t.substr(1, t.rfind(']') - 1);
    bool sealed = name.size() > kMaxNameLen;
    sections_.emplace_back(std::string(name), false, sealed);
    receiver = &sections_.back();
    return;
  }

  // Key line: letter or digit first, and an "=".
  size_t eq = t.find('=');
  if (!receiver->sealed() && !t.empty() && IsAsciiAlnum(t[0]) && eq != std::string_view::npos) {
    std::string_view key = TrimChars(t.substr(0, eq), kBlanks);
    std::string_view rest = t.substr(eq + 1);
    size_t vb = rest.find_first_not_of(kBlanks);
    rest = vb == std::string_view::npos ? std::string_view() : rest.substr(vb);
    std::string_view value;
    bool ok;
    if (!rest.empty() && rest[0] == '"') {
      size_t close = rest.rfind('"');
      // A lone opening quote makes close 0, so the line stays raw; the rest '"a"b"' gives the
      // value 'a"b', since the value runs to the last quote.
      ok = close > 0;
      if (ok) value = rest.substr(1, close - 1);
    } else {
      value = TrimChars(rest, kBlanks);
      ok = !value.empty();
    }
    if (ok && key.size() <= kMaxNameLen && value.size() <= kMaxValueLen) {
      // A key repeated in one section replaces the first entry's value; an entry AddKey refuses,
      // such as one whose key plus value reach kMaxEntryLen, is neither stored nor kept raw, only
      // counted.
      if (!receiver->AddKey(key, value)) ++dropped_;
      return;
    }
  }

  // Anything else is kept verbatim.
  if (!receiver->AddRaw(line)) ++dropped_;
}

std::string TInifile::BuildText() {
  std::string text;
  for (const TIniSection& s : sections_) {
    if (s.keys().empty()) continue;
    if (!s.isRoot()) text.append("[").append(s.name()).append("]\r\n");
    for (const TIniKey& k : s.keys()) {
      // Entries too long to read back are skipped and counted at each write, so dropped_ grows
      // with every WriteIni that meets them.
      if (k.key.size() + k.value.size() >= kMaxEntryLen) {
        ++dropped_;
        continue;
      }
      if (k.IsRaw()) {
        text.append(k.value).append("\r\n");
      } else {
        text.append(k.key).append("=\"").append(k.value).append("\"\r\n");
      }
    }
  }
  return text;
}

bool TInifile::WriteIni() {
  if (fileName_.empty()) return false;
  ScopedIniLock guard(this, lock_.held());
  std::string text = BuildText();
  // The size is checked before anything is written, so a text that is too long leaves the file as
  // it was.
  if (text.size() > kMaxFileLen) return false;
  return platform::WriteFileAtomic(fileName_, text).ok();
}

}  // namespace tvc
