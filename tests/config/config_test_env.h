// Test fixture: every configuration test runs with its own HOME and XDG directories.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "tests/helpers/env.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : kVars) {
      const char* v = getenv(var);
      saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    tvc::testing::SetEnv("HOME", dir_.path().c_str());
    tvc::testing::SetEnv("XDG_CONFIG_HOME", (dir_ / "config").c_str());
    tvc::testing::SetEnv("XDG_STATE_HOME", (dir_ / "state").c_str());
    tvc::testing::SetEnv("XDG_RUNTIME_DIR", (dir_ / "run").c_str());
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kVars); ++i) {
      if (saved_[i]) {
        tvc::testing::SetEnv(kVars[i], saved_[i]->c_str());
      } else {
        tvc::testing::UnsetEnv(kVars[i]);
      }
    }
  }

  // Location inside this test's directory ("u" for the ini file, "s" for logs).
  ConfigLocation Loc() const { return ChooseConfigLocation("", "", false, dir_ / "u", dir_ / "s"); }
  std::string IniPath() const { return Loc().iniPath; }

  static constexpr const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                          "XDG_RUNTIME_DIR"};
  testing::TempDir dir_;
  std::vector<std::optional<std::string>> saved_;
};

// Keys of one section of an ini text, in file order ("key" for key lines, the line for others).
std::vector<std::string> KeysOfSection(const std::string& text, const std::string& section);
// The lines of a section (header excluded), as written.
std::vector<std::string> LinesOfSection(const std::string& text, const std::string& section);

}  // namespace tvc
