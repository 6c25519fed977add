// The language of the program's messages through the real program: under a Japanese or a
// Simplified Chinese locale the refusals of a job, the engine's error lines and the sync
// summary are in that language, with no English sentence left in them. What logs are parsed by
// (the result block labels, the names of failed calls that lead an error line) stays as it is
// and is not part of these messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::testing {
namespace {

struct Language {
  const char* env;
  const char* name;
};
constexpr Language kJapanese = {"LANG=ja_JP.UTF-8", "ja"};
constexpr Language kChinese = {"LANG=zh_CN.UTF-8", "zh"};

struct MessageCase {
  const char* name;
  std::function<void(TvcHome&)> setup;
  std::function<std::vector<std::string>(TvcHome&)> args;
  int status;
  bool onStdout;  // the message is a line of standard output (else all of standard error)
  // The expected text in Japanese and in Chinese; "<home>" stands for the test directory.
  const char* ja;
  const char* zh;
  std::vector<std::string> keptWords;  // words of the command line that the message quotes
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The line of `text` that holds `what`, or "" when none does.
std::string LineWith(const std::string& text, const std::string& what) {
  size_t at = text.find(what);
  if (at == std::string::npos) return "";
  size_t begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  size_t end = text.find('\n', at);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The lines of `text` in sorted order: the order of two files' error lines is not fixed.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What is left of a message once the paths, the option spellings, the program's name and the
// words it quotes from the command line are taken out: a run of three or more Latin letters
// there is an English word that was not translated.
std::string EnglishLeft(std::string text, const std::string& home, const MessageCase& c) {
  for (size_t at = text.find(home); at != std::string::npos; at = text.find(home, at))
    text.erase(at, text.find_first_of(" \n", at) - at);  // the path up to its end
  text = std::regex_replace(text, std::regex("--[A-Za-z_]+(=DIR)?"), "");
  text = std::regex_replace(text, std::regex("^tvc: "), "");
  for (const std::string& w : c.keptWords) text = ReplaceAll(text, w, "");
  std::smatch m;
  if (std::regex_search(text, m, std::regex("[A-Za-z]{3,}"))) return m.str();
  return "";
}

const std::vector<MessageCase>& Cases() {
  static const std::vector<MessageCase> cases = {
      {"move into itself",
       [](TvcHome& h) { WriteFile(h / "src/a.txt", "a"); },
       [](TvcHome& h) {
         return std::vector<std::string>{"--cmd=move", h / "src", "--to=" + (h / "src/d/")};
       },
       255,
       false,
       "親ディレクトリを子ディレクトリへ移動することはできません : <home>/src\n初期化エラー\n\n",
       "不能将父目录移动到子目录 : <home>/src\n初始化错误\n\n",
       {}},
      {"source is the destination",
       [](TvcHome& h) {
         WriteFile(h.IniPath(), "[main]\r\nini_version=2\r\nis_samedir_rename=0\r\n");
         WriteFile(h / "src/a.txt", "a");
         WriteFile(h / "dst/sub/b.txt", "b");
       },
       [](TvcHome& h) {
         return std::vector<std::string>{"--cmd=diff", "--no_progress", h / "src", h / "dst/sub",
                                         "--to=" + (h / "dst")};
       },
       255,
       false,
       "コピー元とコピー先が同じです。 : <home>/dst/sub\n",
       "源和目标目录相同。 : <home>/dst/sub\n",
       {}},
      {"verify finds differences",
       [](TvcHome& h) {
         WriteFile(h / "src/a", "x");
         WriteFile(h / "src/b", "b");
         WriteFile(h / "dst/a", "yy");
       },
       [](TvcHome& h) {
         return std::vector<std::string>{"--cmd=verify", "--no_progress", h / "src",
                                         "--to=" + (h / "dst")};
       },
       255,
       false,
       "ベリファイエラー (サイズまたは日時が異なります)  : <home>/dst/a\n"
       "ベリファイエラー (見つかりません)  : <home>/dst/b\n",
       "校验错误 (大小或时间不同)  : <home>/dst/a\n校验错误 (未找到)  : <home>/dst/b\n",
       {}},
      {"value not allowed",
       [](TvcHome& h) { WriteFile(h / "src/a", "a"); },
       [](TvcHome& h) {
         return std::vector<std::string>{"--speed=fast", h / "src", "--to=" + (h / "dst")};
       },
       255,
       false,
       "tvc: オプションエラー: --speed: \"fast\" は指定できません。指定できる値: full、autoslow、"
       "suspend または 1 (最も遅い) から 9\n",
       "tvc: 选项错误: --speed: 不允许 \"fast\"；可用: full、autoslow、suspend 或 1 (最慢) 到 9\n",
       {"fast", "full", "autoslow", "suspend"}},
      {"option after a source",
       [](TvcHome& h) { WriteFile(h / "src/a", "a"); },
       [](TvcHome& h) {
         return std::vector<std::string>{h / "src", "--bufsize=5", "--to=" + (h / "dst")};
       },
       255,
       false,
       "tvc: 引数が少なすぎるか多すぎます: オプション --bufsize=5 がコピー元のパスの後にあります。"
       "オプションはコピー元の前に書きます (後に書けるのは --to=DIR だけです)。\n",
       "tvc: 参数过少或过多: 选项 --bufsize=5 出现在源路径之后；选项应写在源之前 (之后只能有 "
       "--to=DIR)。\n",
       {}},
      {"sync removes what the source lacks",
       [](TvcHome& h) {
         WriteFile(h / "src/a", "a");
         WriteFile(h / "dst/old.txt", "old");
       },
       [](TvcHome& h) {
         return std::vector<std::string>{"--cmd=sync", "--no_progress", h / "src/",
                                         "--to=" + (h / "dst")};
       },
       0,
       true,
       "コピー先から削除しました (コピー元にないもの): ファイル 1 個、ディレクトリ 0 個、3 "
       "バイト。",
       "已从目标中删除 (源中没有的): 1 个文件、0 个目录，3 字节。",
       {}},
  };
  return cases;
}

TEST(MessageLanguage, RefusalsAndErrorLinesFollowTheLocale) {
  for (const Language& lang : {kJapanese, kChinese}) {
    for (const MessageCase& c : Cases()) {
      SCOPED_TRACE(std::string(lang.name) + ": " + c.name);
      TvcHome home;
      c.setup(home);
      RunResult r = home.Run(c.args(home), {.env = {lang.env}});
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      const std::string expected =
          ReplaceAll(lang.name == kJapanese.name ? c.ja : c.zh, "<home>", home.path());
      const std::string message = c.onStdout ? LineWith(r.out, expected) : r.err;
      EXPECT_EQ(SortedLines(message), SortedLines(expected)) << r.out << r.err;
      EXPECT_EQ(EnglishLeft(message, home.path(), c), "") << message;
    }
  }
}

// The same runs in any other locale keep the English texts (scripts compare them).
TEST(MessageLanguage, OtherLocalesKeepEnglish) {
  TvcHome home;
  WriteFile(home / "src/a.txt", "a");
  RunResult r = home.Run({"--cmd=move", home / "src", "--to=" + (home / "src/d/")},
                         {.env = {"LANG=de_DE.UTF-8"}});
  EXPECT_EQ(r.err, "Can not move parent directory to child directory : " + (home / "src") +
                       "\nInitialize Error\n\n");
}

}  // namespace
}  // namespace tvc::testing
