/*
 * Turns a plan's text into a TestPlan. ParseTestPlan separates the kind before '=' from the
 * comma-separated fields. The write or read parser then checks how many fields there are and
 * passes each one to a decimal, hexadecimal-option or size parser. If any field is refused, the
 * whole plan is false.
 */
#include "engine/test_plan.h"

#include <vector>

namespace tvc {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The fields after "w=" or "r=", split at ','. An empty text has no fields; an empty field
// (",," or a trailing ',') is kept, so that it is refused.
std::vector<std::string_view> SplitFields(std::string_view s) {
  std::vector<std::string_view> out;
  // A text of blanks only gives no fields, so "r=" is a read test with default values; the last
  // field is whatever follows the final comma.
  if (Trim(s).empty()) return out;
  for (;;) {
    size_t comma = s.find(',');
    out.push_back(Trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

// Decimal digits only, within [min, INT32_MAX].
bool ParseDecimal(std::string_view s, int32_t min, int32_t* out) {
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // The check runs after every digit, so v never leaves int64 range; leading zeros are accepted.
    if (v > INT32_MAX) return false;
  }
  if (v < min) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Hexadecimal option bits, with or without "0x"; only the known bits are accepted.
bool ParseOpt(std::string_view s, uint32_t* out) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  // More than 8 hex digits cannot fit in 32 bits. "0x" alone keeps its prefix, since its size is
  // 2, and is then refused at 'x'.
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  if (v & ~TEST_OPT_MASK) return false;
  *out = v;
  return true;
}

int UnitShift(char c) {
  switch (c) {
    case 'k':
    case 'K':
      return 10;
    case 'm':
    case 'M':
      return 20;
    case 'g':
    case 'G':
      return 30;
    case 't':
    case 'T':
      return 40;
    case 'p':
    case 'P':
      return 50;
    case 'e':
    case 'E':
      return 60;
    default:
      return -1;
  }
}

// One term of a size: digits and an optional unit letter.
bool ParseTerm(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  // A trailing letter is a unit: "4M" is 4 shifted left by 20, which is 4194304. A bare letter
  // leaves no digits and is refused.
  int shift = UnitShift(s.back());
  if (shift >= 0) s.remove_suffix(1);
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return false;
  }
  // With the E shift of 60, any value above 7 overflows: 8E would be 2^63.
  if (shift > 0 && __builtin_mul_overflow(v, int64_t{1} << shift, &v)) return false;
  *out = v;
  return true;
}

bool ParseWriteFields(const std::vector<std::string_view>& f, TestPlan* plan) {
  // The fields are size, dirs and files, then an optional opt and loop. A loop of 0 passes here
  // and is raised to 1 by ParseTestPlan.
  if (f.size() < 3 || f.size() > 5) return false;
  if (!ParseTestSize(f[0], &plan->fileSize)) return false;
  if (!ParseDecimal(f[1], 1, &plan->nDirs) || !ParseDecimal(f[2], 1, &plan->nFiles)) return false;
  if (f.size() >= 4 && !ParseOpt(f[3], &plan->opt)) return false;
  if (f.size() == 5 && !ParseDecimal(f[4], 0, &plan->loop)) return false;
  return true;
}

bool ParseReadFields(const std::vector<std::string_view>& f, TestPlan* plan) {
  if (f.size() > 2) return false;
  if (f.size() >= 1 && !ParseOpt(f[0], &plan->opt)) return false;
  if (f.size() == 2 && !ParseDecimal(f[1], 0, &plan->loop)) return false;
  return true;
}

}  // namespace

bool ParseTestSize(std::string_view text, int64_t* out) {
  text = Trim(text);
  int64_t total = 0;
  bool negative = false;
  for (;;) {
    size_t op = text.find_first_of("+-");
    int64_t term;
    // "1G+512" gives 1073741824 plus 512, which is 1073742336; "4M-1" gives 4194303. A leading
    // sign leaves an empty first term, which is refused.
    if (!ParseTerm(Trim(text.substr(0, op)), &term)) return false;
    if (negative ? __builtin_sub_overflow(total, term, &total)
                 : __builtin_add_overflow(total, term, &total))
      return false;
    if (op == std::string_view::npos) break;
    negative = text[op] == '-';
    text.remove_prefix(op + 1);
  }
  // Running totals may drop below zero, as in "1-2+5", which gives 4; only the final value must
  // not be negative.
  if (total < 0) return false;
  *out = total;
  return true;
}

bool ParseTestPlan(std::string_view text, TestPlan* plan) {
  *plan = TestPlan{};
  text = Trim(text);
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view kind = Trim(text.substr(0, eq));
  std::vector<std::string_view> fields = SplitFields(text.substr(eq + 1));
  bool ok;
  if (kind == "w" || kind == "W") {
    plan->write = true;
    ok = ParseWriteFields(fields, plan);
  } else if (kind == "r" || kind == "R") {
    ok = ParseReadFields(fields, plan);
  } else {
    return false;
  }
  // A loop count of 0 still runs the test once.
  if (plan->loop < 1) plan->loop = 1;
  return ok;
}

}  // namespace tvc
