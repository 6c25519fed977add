/*
 * Decides which finish steps run and turns the action's command texts into argument vectors.
 * SelectFinishSteps looks only at the action's flags, sound, command text and grace time and at
 * whether the job had errors. The splitting functions share one quote-aware tokenizer: a first
 * pass splits at ';' and keeps the quotes, and a second pass splits each command at spaces and
 * removes them. CountdownText builds the countdown line from resource strings.
 */
#include "app/finish_action_rules.h"

#include "path/quoted_tok.h"
#include "support/format.h"
#include "support/res_str.h"

namespace tvc {

FinishSteps SelectFinishSteps(const FinAct& a, bool hasErrors, bool hookConfigured) {
  FinishSteps s;
  // The sound plays after every job, or, with FA_SOUND_ERR_ONLY, only after a job with errors.
  s.sound = !a.sound.empty() && (!(a.flags & FA_SOUND_ERR_ONLY) || hasErrors);
  if (!a.cmd.empty()) {
    // FA_CMD_ERR_ONLY wins when FA_CMD_OK_ONLY is set too; an empty command text means no command
    // step.
    if (a.flags & FA_CMD_ERR_ONLY) {
      s.commands = hasErrors;
    } else if (a.flags & FA_CMD_OK_ONLY) {
      s.commands = !hasErrors;
    } else {
      s.commands = true;
    }
  }
  s.hook = (a.flags & FA_HOOK) && hookConfigured && (hasErrors || !(a.flags & FA_HOOK_ERR_ONLY));
  // A negative shutdownTime turns the power step off; zero still allows it.
  s.power = (a.flags & FA_POWER_MASK) && a.shutdownTime >= 0 &&
            !(hasErrors && (a.flags & FA_POWER_NOT_ON_ERR));
  return s;
}

namespace {

// Every token of `text` split at the characters of `seps` with the quote-aware tokenizer.
std::vector<std::string> Tokens(std::string_view text, const char* seps, bool removeQuote) {
  std::string buf(text);
  std::vector<std::string> out;
  char* save = nullptr;
  for (char* t = QuotedTok(buf.data(), seps, &save, removeQuote); t;
       t = QuotedTok(nullptr, seps, &save, removeQuote)) {
    out.emplace_back(t);
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitCommand(std::string_view command) {
  return Tokens(command, " ", true);
}

std::vector<std::vector<std::string>> SplitFinActCommands(std::string_view cmd) {
  std::vector<std::vector<std::string>> out;
  // The quotes are kept at this stage so that the second split still sees the groups.
  for (const std::string& command : Tokens(cmd, ";", false)) {
    std::vector<std::string> argv = SplitCommand(command);
    // A command that splits into no words, or whose first word is empty, is dropped.
    if (!argv.empty() && !argv[0].empty()) out.push_back(std::move(argv));
  }
  return out;
}

std::vector<std::string> PowerCommandArgv(std::string_view setting, bool force) {
  std::vector<std::string> argv = SplitCommand(setting);
  if (force && !argv.empty()) {
    std::string_view prog = argv[0];
    size_t slash = prog.rfind('/');
    if (slash != std::string_view::npos) prog.remove_prefix(slash + 1);
    // The program is matched by the name after its last '/', so "/usr/bin/systemctl poweroff" with
    // force gets "-i" appended; any other program gets nothing.
    if (prog == "systemctl" || prog == "loginctl") argv.push_back("-i");
  }
  return argv;
}

std::string CountdownText(uint32_t flags, int secondsLeft, bool waitingForOthers) {
  uint16_t what = (flags & FA_STANDBY)     ? IDS_ENTER_STANDBY
                  : (flags & FA_HIBERNATE) ? IDS_ENTER_HIBERNATE
                                           : IDS_SHUTTING_DOWN;
  std::string text(LoadStr(what));
  // While other instances are running, the waiting text takes the place of the seconds count.
  if (waitingForOthers) {
    text += LoadStr(IDS_WAIT_OTHER_RUNNING);
  } else {
    text += Fmt(std::string(LoadStr(IDS_AUTO_EXEC_COUNT)).c_str(), secondsLeft);
  }
  return text;
}

}  // namespace tvc
