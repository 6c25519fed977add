#include "app/finish_action_rules.h"

#include <gtest/gtest.h>

#include "support/res_str.h"

namespace tvc {
namespace {

using Argv = std::vector<std::string>;

// Which steps run, for every condition bit, after a job with and without errors.
TEST(FinishActionRules, StepsFollowTheConditionBits) {
  struct Case {
    const char* what;
    FinAct action;
    bool hookConfigured;
    FinishSteps clean, withErrors;  // {sound, commands, hook, power}
  } cases[] = {
      // the built-in "Normal" action does nothing
      {"Normal", {"Normal", "", "", -1, FA_BUILTIN}, true, {}, {}},
      // a sound plays always, or only after errors with 0x2
      {"sound", {"t", "/s.wav", "", -1, 0}, false, {true}, {true}},
      {"sound 0x2", {"t", "/s.wav", "", -1, FA_SOUND_ERR_ONLY}, false, {}, {true}},
      // commands: always; 0x4 only after errors; 0x200 only without; 0x4 wins over 0x200
      {"cmd", {"t", "", "c", -1, 0}, false, {false, true}, {false, true}},
      {"cmd 0x4", {"t", "", "c", -1, FA_CMD_ERR_ONLY}, false, {}, {false, true}},
      {"cmd 0x200", {"t", "", "c", -1, FA_CMD_OK_ONLY}, false, {false, true}, {}},
      {"cmd 0x4|0x200",
       {"t", "", "c", -1, FA_CMD_ERR_ONLY | FA_CMD_OK_ONLY},
       false,
       {},
       {false, true}},
      // the hook needs 0x400 and both settings; 0x800 sends only after errors
      {"hook", {"t", "", "", -1, FA_HOOK}, true, {false, false, true}, {false, false, true}},
      {"hook unset", {"t", "", "", -1, FA_HOOK}, false, {}, {}},
      {"hook 0x800", {"t", "", "", -1, FA_HOOK | FA_HOOK_ERR_ONLY}, true, {}, {false, false, true}},
      {"hook 0x800 alone", {"t", "", "", -1, FA_HOOK_ERR_ONLY}, true, {}, {}},
      // power: a power bit and a grace time of 0 or more; 0x8 skips it after errors
      {"standby",
       {"t", "", "", 60, FA_STANDBY},
       false,
       {false, false, false, true},
       {false, false, false, true}},
      {"grace 0",
       {"t", "", "", 0, FA_SHUTDOWN},
       false,
       {false, false, false, true},
       {false, false, false, true}},
      {"grace -1", {"t", "", "", -1, FA_HIBERNATE}, false, {}, {}},
      {"power 0x8",
       {"t", "", "", 5, FA_SHUTDOWN | FA_POWER_NOT_ON_ERR},
       false,
       {false, false, false, true},
       {}},
      // 0x4 restricts the commands only, never the power action
      {"power with cmd 0x4",
       {"t", "", "", 5, FA_SHUTDOWN | FA_CMD_ERR_ONLY},
       false,
       {false, false, false, true},
       {false, false, false, true}},
  };
  auto eq = [](const FinishSteps& a, const FinishSteps& b) {
    return a.sound == b.sound && a.commands == b.commands && a.hook == b.hook && a.power == b.power;
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(eq(SelectFinishSteps(c.action, false, c.hookConfigured), c.clean)) << c.what;
    EXPECT_TRUE(eq(SelectFinishSteps(c.action, true, c.hookConfigured), c.withErrors)) << c.what;
  }
}

// Commands split at ';' and blanks; double quotes group and are removed; shell syntax is text.
TEST(FinishActionRules, CommandSplitting) {
  struct Case {
    const char* what;
    const char* cmd;
    std::vector<Argv> want;
  } cases[] = {
      {"two commands", "a 1 2; b", {{"a", "1", "2"}, {"b"}}},
      {"quotes group a ';' and blanks", "rec \"x; y\" \"a  b\"", {{"rec", "x; y", "a  b"}}},
      {"shell syntax stays text",
       "rec $(id) `id` 'q' a|b >f &",
       {{"rec", "$(id)", "`id`", "'q'", "a|b", ">f", "&"}}},
      {"quoted program path with a blank", "\"/my dir/p\" -v", {{"/my dir/p", "-v"}}},
      {"empty commands and extra blanks dropped", " ; a   b ;; ", {{"a", "b"}}},
      {"an empty quoted argument stays", "a \"\" b", {{"a", "", "b"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitFinActCommands(c.cmd), c.want) << c.what;
}

// The power command of a setting; force adds -i only for systemctl and loginctl.
TEST(FinishActionRules, PowerCommand) {
  EXPECT_EQ(PowerCommandArgv("systemctl suspend", false), Argv({"systemctl", "suspend"}));
  EXPECT_EQ(PowerCommandArgv("systemctl poweroff", true), Argv({"systemctl", "poweroff", "-i"}));
  EXPECT_EQ(PowerCommandArgv("/usr/bin/loginctl hibernate", true),
            Argv({"/usr/bin/loginctl", "hibernate", "-i"}));
  EXPECT_EQ(PowerCommandArgv("/opt/rec.sh off", true), Argv({"/opt/rec.sh", "off"}));
  EXPECT_EQ(PowerCommandArgv("", true), Argv());
}

// The countdown names the action (standby first) and shows the seconds or the wait.
TEST(FinishActionRules, CountdownText) {
  TSetDefaultLCID(LCID_ENGLISH);
  EXPECT_EQ(CountdownText(FA_STANDBY | FA_SHUTDOWN, 7, false),
            "Entering standby mode.\r\n(Auto executing will be done in  7sec)");
  EXPECT_EQ(CountdownText(FA_HIBERNATE, 60, false),
            "Entering hibernation mode.\r\n(Auto executing will be done in 60sec)");
  EXPECT_EQ(CountdownText(FA_SHUTDOWN, 60, true),
            "Shutting down\r\n(Waiting for another running Tarvo...)");
  TSetDefaultLCID(0);
}

}  // namespace
}  // namespace tvc
