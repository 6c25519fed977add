// The help text, the manual page and the bash completion are derived from or checked against
// the option table, so that no option is missing from any of them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cmdline/option_table.h"
#include "cmdline/usage.h"

namespace tvc::cmdline {
namespace {

std::string ReadSource(const std::string& rel) {
  std::ifstream in(std::string(TVC_SOURCE_PATH) + "/" + rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "--help" starts with the usage text and has one line per user option, with its help text.
TEST(HelpText, UsageThenOneLinePerOption) {
  std::string help = HelpText();
  ASSERT_EQ(help.rfind(UsageText(), 0), 0u);
  for (const OptionRow& row : OptionTable()) {
    std::string spelled = OptionSpelling(row);
    bool listed = help.find("  " + spelled) != std::string::npos ||
                  help.find(", " + spelled) != std::string::npos;
    if (row.audience == OptionAudience::kUser) {
      EXPECT_TRUE(listed) << spelled;
      EXPECT_NE(help.find(std::string(row.help) + "\r\n"), std::string::npos) << spelled;
    } else {
      EXPECT_FALSE(listed) << spelled << " is internal";
    }
  }
  EXPECT_NE(help.find("  -h, --help "), std::string::npos);
  EXPECT_NE(help.find("  -V, --version "), std::string::npos);
}

// Every option is documented in the manual page (its name in bold, as groff writes it), and
// every option meant for users is offered by the bash and zsh completions, aliases included.
TEST(HelpText, ManualPageAndCompletionKnowEveryOption) {
  std::string man = ReadSource("docs/tvc.1");
  // Words of the completion script, each between single spaces, wherever its lines break.
  std::string completion;
  for (char c : ReadSource("completion/tvc.bash")) {
    completion += (c == '\n' || c == '\t' || c == '"') ? ' ' : c;
  }
  // The zsh completion names each option at the start of a quoted entry: '--name[' for a
  // switch, '--name=[' for an option with a value, and {-x,--name} where it has a short form.
  std::string zsh = ReadSource("completion/_tvc");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(completion.empty());
  ASSERT_FALSE(zsh.empty());
  for (const OptionRow& row : OptionTable()) {
    std::string spelled = OptionSpelling(row);
    // The man page writes dashes as "\-".
    std::string manName = "\\-\\-" + spelled.substr(2);
    EXPECT_NE(man.find("\\fB" + manName), std::string::npos) << spelled << " not in docs/tvc.1";
    if (row.audience != OptionAudience::kUser) continue;
    std::string offered = spelled + (row.name.back() == '=' ? "=" : "");
    EXPECT_NE(completion.find(" " + offered + " "), std::string::npos)
        << offered << " not offered by completion/tvc.bash";
    std::string zshSpec = "'" + offered + "[";
    if (row.shortName != 0) {
      zshSpec = std::string("{-") + row.shortName + "," + offered + "}";
    }
    EXPECT_NE(zsh.find(zshSpec), std::string::npos) << offered << " not offered by completion/_tvc";
    if (row.shortName != 0) {
      EXPECT_NE(man.find(std::string("\\fB\\-") + row.shortName), std::string::npos) << spelled;
      EXPECT_NE(completion.find(std::string(" -") + row.shortName + " "), std::string::npos)
          << spelled;
    }
  }
}

}  // namespace
}  // namespace tvc::cmdline
