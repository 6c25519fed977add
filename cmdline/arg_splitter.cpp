/*
 * Splits a command text in one pass: separators are skipped, then one argument is collected until
 * an unquoted blank or tab.
 */
#include "cmdline/arg_splitter.h"

namespace tvc::cmdline {

static bool IsSep(char c) {
  return c == ' ' || c == '\t';
}

std::vector<std::string> SplitArgs(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsSep(text[i])) ++i;
    if (i >= text.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < text.size() && (quoted || !IsSep(text[i])); ++i) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else {
        arg.push_back(text[i]);
      }
    }
    while (!arg.empty() && arg.back() == ' ') arg.pop_back();
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace tvc::cmdline
