#include "support/res_str.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "support/format.h"
#include "support/strings.h"

namespace tvc {

// The compiled-in tables (support/res_tables_*.cpp).
extern const ResEntry kResTableEn[];
extern const size_t kResTableEnSize;
extern const ResEntry kResTableJa[];
extern const size_t kResTableJaSize;
extern const ResEntry kResTableZh[];
extern const size_t kResTableZhSize;

namespace {

constexpr size_t kMaxChars = 1023;

std::atomic<uint32_t> gLcid{0};  // 0 until first chosen

using Cache = std::unordered_map<uint16_t, std::string_view>;

// At most kMaxChars characters of a UTF-8 text (continuation bytes do not count).
std::string_view CutToMaxChars(const char* text) {
  std::string_view s(text);
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxChars) return s.substr(0, i);
    ++chars;
  }
  return s;
}

void Fill(Cache* c, const ResEntry* table, size_t n) {
  for (size_t i = 0; i < n; ++i) c->emplace(table[i].id, CutToMaxChars(table[i].text));
}

// One cache per language, filled at its first use: the language's own table over English.
const Cache& CacheFor(uint32_t lcid) {
  static std::mutex mu;
  static std::unordered_map<uint32_t, Cache> caches;
  std::lock_guard<std::mutex> lock(mu);
  auto [it, inserted] = caches.try_emplace(lcid);
  if (inserted) {
    if (lcid == LCID_JAPANESE) Fill(&it->second, kResTableJa, kResTableJaSize);
    if (lcid == LCID_CHINESE_SIMPLIFIED) Fill(&it->second, kResTableZh, kResTableZhSize);
    Fill(&it->second, kResTableEn, kResTableEnSize);  // emplace keeps translated rows
  }
  return it->second;  // nodes of an unordered_map never move
}

}  // namespace

uint32_t LcidFromLocaleName(std::string_view name) {
  if (AsciiCaseStartsWith(name, "ja") &&
      (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@' || name[2] == '-')) {
    return LCID_JAPANESE;
  }
  for (std::string_view zh : {"zh_CN", "zh_SG", "zh-CN", "zh-SG"}) {
    if (AsciiCaseStartsWith(name, zh) &&
        (name.size() == zh.size() || name[zh.size()] == '.' || name[zh.size()] == '@')) {
      return LCID_CHINESE_SIMPLIFIED;
    }
  }
  return LCID_ENGLISH;
}

uint32_t UserDefaultLCID() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return LcidFromLocaleName(v);
  }
  return LCID_ENGLISH;
}

void TSetDefaultLCID(uint32_t lcid) {
  gLcid = lcid == 0 ? UserDefaultLCID() : lcid;
}

uint32_t CurrentLCID() {
  uint32_t l = gLcid;
  if (l == 0) {
    l = UserDefaultLCID();
    gLcid = l;
  }
  return l;
}

std::string_view LoadStr(uint16_t id) {
  return LoadStrIn(id, CurrentLCID());
}

std::string_view LoadStrIn(uint16_t id, uint32_t lcid) {
  const Cache& c = CacheFor(lcid);
  auto it = c.find(id);
  return it == c.end() ? std::string_view() : it->second;
}

// The id is taken as unsigned: va_start on a parameter that undergoes promotion (uint16_t) is
// undefined.
std::string LoadFmt(unsigned id, ...) {
  const std::string format(LoadStr(static_cast<uint16_t>(id)));
  va_list ap;
  va_start(ap, id);
  std::string text = VFmt(format.c_str(), ap);
  va_end(ap);
  return text;
}

}  // namespace tvc
