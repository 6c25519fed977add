#include "app/self_info.h"

#include "app/version.h"
#include "cmdline/usage.h"
#include "support/format.h"
#include "support/res_str.h"

namespace tvc {

namespace {

constexpr char kCredits[] =
    "  This program uses xxHash (Copyright Yann Collet, BSD 2-Clause License)\r\n"
    "  and OpenSSL (Copyright The OpenSSL Project Authors, Apache License 2.0).";

}  // namespace

std::string VersionLine() {
  return Fmt("%s ver%s\r\n", kProgramName, kVersion);
}

std::string BannerText() {
  return Fmt("%s ver%s%s\r\n  %s\r\n%s\r\n  \r\n  %s\r\n\r\n", kProgramName, kVersion, "",
             std::string(LoadStr(IDS_NOTICE)).c_str(), kCredits, cmdline::UsageText().c_str());
}

// libxxhash offers two sets of XXH3 entry points: the plain ones, whose vector code was fixed
// when the library was built (SSE2 is the x86-64 baseline), and the "_dispatch" ones, which
// pick SSE2, AVX2 or AVX-512 at run time from the processor and the state the OS saves. The
// library has no query for its choice, so this repeats its test (the compiler's CPU-feature
// check also requires the OS support for the wider registers) and names both.
std::string Xxh3CodePath() {
#if defined(__x86_64__) || defined(__i386__)
  const char* dispatch = "sse2";
  if (__builtin_cpu_supports("avx512f")) {
    dispatch = "avx512";
  } else if (__builtin_cpu_supports("avx2")) {
    dispatch = "avx2";
  }
  return Fmt("%s (run-time dispatch; plain entry points: sse2)", dispatch);
#elif defined(__aarch64__)
  return "neon (fixed when libxxhash was built)";
#else
  return "scalar or platform default (fixed when libxxhash was built)";
#endif
}

std::string SelfInfoText() {
  std::string s =
      Fmt("%s ver%s %s\r\n    %s\r\n    Build: %s %s\r\n    xxh3 : %s\r\n", kProgramName, kVersion,
          "", std::string(LoadStr(IDS_NOTICE)).c_str(), __DATE__, __TIME__, Xxh3CodePath().c_str());
#if defined(__clang__)
  s += Fmt("    clang %s\r\n", __clang_version__);
#elif defined(__GNUC__)
  s += Fmt("    gcc %s\r\n", __VERSION__);
#else
  s += "    unknown compiler\r\n";
#endif
  return s;
}

}  // namespace tvc
