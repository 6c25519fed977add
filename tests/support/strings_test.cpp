#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace tvc {
namespace {

// Every control byte becomes \xHH; everything else, a backslash and bytes of UTF-8 characters
// included, stays as it is.
TEST(EscapeControlChars, ControlBytesOnly) {
  struct {
    std::string in, out;
  } rows[] = {
      {"plain/path.txt", "plain/path.txt"},
      {"a\nINJECTED\nb", "a\\x0AINJECTED\\x0Ab"},
      {"cr\rlf", "cr\\x0Dlf"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {std::string("\x01\x1f\x7f", 3), "\\x01\\x1F\\x7F"},
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"tab\there", "tab\\x09here"},
      {"back\\slash \x20 space", "back\\slash \x20 space"},
      {"\xc3\xa9t\xc3\xa9 \x80\xff", "\xc3\xa9t\xc3\xa9 \x80\xff"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(EscapeControlChars(r.in), r.out) << r.out;
}

}  // namespace
}  // namespace tvc
