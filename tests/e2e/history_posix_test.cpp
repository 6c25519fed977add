// The histories of the settings file end to end: each job that starts puts its sources and
// destination (or, for a delete job, its sources) at the front of their lists, a repeated
// entry moves to the front instead of appearing twice, and max_history bounds every list.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"

namespace tvc::testing {
namespace {

// The values of the keys "0", "1", ... of one section of the settings file, in key order and
// without the quotes the file writes around them.
std::vector<std::string> Section(const std::string& ini, const std::string& name) {
  std::map<int, std::string> byKey;
  std::string header = "[" + name + "]";
  size_t at = ini.find(header);
  if (at == std::string::npos) return {};
  size_t pos = ini.find('\n', at);
  while (pos != std::string::npos && pos + 1 < ini.size() && ini[pos + 1] != '[') {
    size_t end = ini.find('\n', pos + 1);
    std::string line = ini.substr(pos + 1, end == std::string::npos ? end : end - pos - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0 && isdigit(static_cast<unsigned char>(line[0]))) {
      std::string v = line.substr(eq + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      byKey[std::stoi(line.substr(0, eq))] = v;
    }
    pos = end;
  }
  std::vector<std::string> out;
  for (auto& [k, v] : byKey) out.push_back(v);
  while (!out.empty() && out.back().empty()) out.pop_back();  // unused slots are empty keys
  return out;
}

TEST(HistoryE2E, SourcesDestinationsAndDeletesKept) {
  TvcHome home;
  const std::string p = home.path();
  for (const char* d : {"a", "b", "c"}) WriteFile(p + "/" + d + "/f", d);

  ASSERT_EQ(home.Run({"a", "--to=out1"}).status, 0);
  ASSERT_EQ(home.Run({"a", "b", "--to=out2/"}).status, 0);
  ASSERT_EQ(home.Run({"a", "--to=out1"}).status, 0);  // again: moves to the front
  ASSERT_EQ(home.Run({"--cmd=delete", "c"}).status, 0);

  std::string ini = ReadFile(home.IniPath());
  EXPECT_EQ(Section(ini, "src_history"),
            (std::vector<std::string>{p + "/a", p + "/a; " + p + "/b"}))
      << ini;
  EXPECT_EQ(Section(ini, "dst_history"), (std::vector<std::string>{p + "/out1", p + "/out2/"}))
      << ini;
  EXPECT_EQ(Section(ini, "del_history"), (std::vector<std::string>{p + "/c"})) << ini;
  // No filter was given: the filter lists stay empty.
  EXPECT_TRUE(Section(ini, "include_history").empty()) << ini;
}

TEST(HistoryE2E, MaxHistoryBoundsTheLists) {
  TvcHome home;
  const std::string p = home.path();
  std::filesystem::create_directories(home.ConfigDir());
  WriteFile(home.IniPath(), "[main]\nini_version=2\nmax_history=2\n");
  for (const char* d : {"a", "b", "c"}) {
    WriteFile(p + "/" + d + "/f", d);
    ASSERT_EQ(home.Run({"--include=f", d, std::string("--to=o") + d}).status, 0);
  }
  std::string ini = ReadFile(home.IniPath());
  EXPECT_EQ(Section(ini, "src_history"), (std::vector<std::string>{p + "/c", p + "/b"})) << ini;
  EXPECT_EQ(Section(ini, "dst_history"), (std::vector<std::string>{p + "/oc", p + "/ob"})) << ini;
  EXPECT_EQ(Section(ini, "include_history"), (std::vector<std::string>{"f"})) << ini;
}

}  // namespace
}  // namespace tvc::testing
