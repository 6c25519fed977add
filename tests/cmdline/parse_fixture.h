// A host that records messages and knows one stored job, and a parse of one command line:
// shared by the option-parser tests of both systems.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command_line.h"
#include "support/res_str.h"

namespace tvc::cmdline {

class FakeHost : public CommandLineHost {
 public:
  void ReportMessage(std::string_view text, std::string_view title) override {
    messages.push_back(std::string(title) + "|" + std::string(text));
  }
  bool LoadJob(std::string_view title, JobForm* form, OptionFields*) override {
    if (title != "nightly") return false;
    form->sourceText = "/job/src";
    form->destText = "/job/dst";
    return true;
  }
  int FindFinAct(std::string_view title) override { return title == "Standby" ? 1 : -1; }
  std::string FinActTitles() override { return "Normal, Standby"; }
  std::vector<std::string> messages;
};

struct Parsed {
  ParseResult result;
  JobForm form;
  OptionFields opts;
  FakeHost host;
};

inline std::unique_ptr<Parsed> Parse(std::vector<std::string> args) {
  TSetDefaultLCID(LCID_ENGLISH);
  auto p = std::make_unique<Parsed>();
  auto modes = BuildModeTable(0, 0);
  p->form.modeIndex = FindMode(modes, "diff");
  p->opts.runMode = PreScanRunMode(args, 3);
  p->result = ParseCommandLine(args, modes, &p->form, &p->opts, &p->host);
  return p;
}

}  // namespace tvc::cmdline
