// The test plan of the test write mode: what a test job measures, given as the job's first
// "source" instead of a path.
//
//   w=file-size,n-dirs,n-files[,opt,loop]   write test: n-dirs directories "dname_N" below the
//                                           destination, each with n-files files "fname_N" of
//                                           file-size bytes, written loop times
//   r=[opt,loop]                            read test: reads back every file of such a tree,
//                                           loop times
//
// file-size is a number with an optional unit letter (K, M, G, T, P, E: powers of 1024, either
// case); terms may be joined by '+' or '-' ("1G+512", "4M-1"). n-dirs and n-files are decimal
// and above 0; opt is hexadecimal ("4" or "0x4"); loop is decimal, at least 1. Fields are
// separated by ',' (spaces around them are ignored).
#pragma once

#include <cstdint>
#include <string_view>

namespace tvc {

// Option bits of a test plan.
inline constexpr uint32_t TEST_NO_PATTERN = 0x1;  // the data is not filled with the pattern
// Every chunk is written from one fixed engine buffer instead of the request's data (and so
// carries no pattern either): the memory side costs nothing and only the disk is measured.
inline constexpr uint32_t TEST_FIXED_BUF = 0x2;
// Files vanish when closed and each directory is removed after its files: a write test that
// leaves nothing behind.
inline constexpr uint32_t TEST_DELETE_ON_CLOSE = 0x4;
inline constexpr uint32_t TEST_OPT_MASK = 0x7;

struct TestPlan {
  bool write = false;  // a write test; otherwise a read test
  int64_t fileSize = 0;
  int32_t nDirs = 0;
  int32_t nFiles = 0;
  uint32_t opt = 0;  // TEST_* bits
  int32_t loop = 1;

  bool fillPattern() const { return (opt & (TEST_NO_PATTERN | TEST_FIXED_BUF)) == 0; }
};

// Parses a test plan. False when `text` is malformed; *plan is then unspecified.
bool ParseTestPlan(std::string_view text, TestPlan* plan);

// Parses a file size of a test plan ("1M", "1G+512", "4M-1", "0"). False when it is malformed,
// negative or beyond 64 bits.
bool ParseTestSize(std::string_view text, int64_t* out);

}  // namespace tvc
