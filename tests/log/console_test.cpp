#include "log/console.h"

#include <gtest/gtest.h>

namespace tvc {
namespace {

// CR LF becomes LF; lone CR and LF stay.
TEST(Console, ToNativeLineEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\r\nb\r\n", "a\nb\n"}, {"a\nb", "a\nb"}, {"a\rb", "a\rb"},
      {"\r\r\n", "\r\n"},       {"", ""},         {"x\r", "x\r"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(ToNativeLineEnds(in), want) << in;
}

std::string TraceLine(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = FormatTraceLine(fmt, ap);
  va_end(ap);
  return s;
}

// A trace line starts with seconds, hundredths and the thread id, and is cut to 4096 bytes
// without splitting a character.
TEST(Console, TraceLineFormat) {
  std::string line = TraceLine("hello %d\n", 5);
  ASSERT_GE(line.size(), 16u);
  EXPECT_EQ(line[4], '.');
  EXPECT_EQ(line.substr(7, 2), ": ");
  EXPECT_EQ(line[9], '[');
  EXPECT_NE(line.find("]: hello 5\n"), std::string::npos) << line;
  std::string longLine = TraceLine("%s", std::string(5000, '\xE3').c_str());
  EXPECT_LE(longLine.size(), 4096u);
}

}  // namespace
}  // namespace tvc
