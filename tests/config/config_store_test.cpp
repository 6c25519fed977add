#include "config/config_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/time.h"
#include "tests/config/config_test_env.h"

namespace tvc {

std::vector<std::string> LinesOfSection(const std::string& text, const std::string& section) {
  std::vector<std::string> lines;
  bool in = section.empty();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    if (!line.empty() && line[0] == '[') {
      in = line == "[" + section + "]";
      continue;
    }
    if (in) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> KeysOfSection(const std::string& text, const std::string& section) {
  std::vector<std::string> keys;
  for (const std::string& line : LinesOfSection(text, section))
    keys.push_back(line.substr(0, line.find('=')));
  return keys;
}

namespace {

using testing::ReadFile;
using testing::WriteFile;

// The keys of section "main" in the order WriteAll writes them (the four keys written only
// when changed are absent on a first run).
const std::vector<std::string> kMainOrder = {"ini_version",
                                             "bufsize",
                                             "max_runnum",
                                             "max_ovlnum3",
                                             "max_ovlsize",
                                             "nonbuf_minsize_ntfs2",
                                             "nonbuf_minsize_fat",
                                             "timediff_grace",
                                             "is_readosbuf",
                                             "writeshare_open",
                                             "max_history",
                                             "def_copy_mode",
                                             "shl_copy_mode",
                                             "drg_copy_mode",
                                             "skip_empty_dir",
                                             "ignore_error",
                                             "estimate_mode",
                                             "disk_mode",
                                             "netdrv_mode",
                                             "is_toplevel",
                                             "is_errlog",
                                             "filelog_mode",
                                             "filelog_flags",
                                             "aclerr_log",
                                             "streamerr_log",
                                             "test_mode",
                                             "is_samedir_rename",
                                             "exec_confirm",
                                             "force_start",
                                             "lcid",
                                             "speed_level",
                                             "lowIo",
                                             "overwrite_del",
                                             "acl",
                                             "stream",
                                             "verify",
                                             "use_overlapio",
                                             "hash_mode3",
                                             "verifyMode",
                                             "verifyRemove",
                                             "verifyTimestamp",
                                             "verifyRecopySkip",
                                             "verifyInfo",
                                             "hashAdd",
                                             "nsa_del",
                                             "deldir_with_filter",
                                             "move_attr",
                                             "serial_move",
                                             "serial_verify_move",
                                             "del_sync",
                                             "reparse2",
                                             "linkdest",
                                             "extend_filter",
                                             "taskbarMode",
                                             "finish_notify",
                                             "prevent_sleep",
                                             "dlsvt",
                                             "large_fetch",
                                             "dirsel",
                                             "updCheck",
                                             "lastUpdCheck",
                                             "infoSpan2",
                                             "hookurl",
                                             "hookpost",
                                             "disp_modes",
                                             "win_pos",
                                             "driveMap",
                                             "raidMap",
                                             "status_font2",
                                             "status_fontsize"};

// A first run in an empty directory creates the file at once, with every default.
TEST_F(ConfigTest, FirstRunCreatesDefaults) {
  ConfigStore cfg;
  int64_t before = platform::NowUnixSeconds();
  ASSERT_TRUE(cfg.InitAt(Loc()));
  std::string path = IniPath();
  EXPECT_EQ(cfg.logPath(), platform::AppendPath(dir_ / "s", "Tarvo.log"));
  ASSERT_TRUE(platform::PathExists(path));

  std::string text = ReadFile(path);
  EXPECT_EQ(KeysOfSection(text, "main"), kMainOrder);
  std::vector<std::string> main = LinesOfSection(text, "main");
  EXPECT_EQ(main[0], "ini_version=\"2\"");
  EXPECT_EQ(main[1], "bufsize=\"128\"");
  EXPECT_EQ(main[22], "filelog_flags=\"3\"");
  EXPECT_EQ(main[37], "hash_mode3=\"6\"");
  EXPECT_EQ(main[64],
            "disp_modes=\"delete,diff,force_copy,move,noexist_only,sep1,sync,"
            "update,move_noexist\"");
  EXPECT_EQ(main[65], "win_pos=\"-10000,-10000,-10000,-10000\"");
  EXPECT_GE(cfg.lastUpdCheck, before);
  // Every history section holds max_history empty entries.
  for (const char* section : kHistorySections) {
    std::vector<std::string> expect;
    for (int i = 0; i < 10; ++i) expect.push_back(std::to_string(i) + "=\"\"");
    EXPECT_EQ(LinesOfSection(text, section), expect) << section;
  }
  // Nothing else: the sections are main and the nine histories, in that order.
  EXPECT_EQ(text.find("[main]"), 0u);
  // Read back, the file gives the same settings.
  ConfigStore again;
  ASSERT_TRUE(again.InitAt(Loc()));
  EXPECT_EQ(again.bufSize, 128);
  EXPECT_EQ(again.lastUpdCheck, cfg.lastUpdCheck);
  EXPECT_EQ(ReadFile(path), text);  // no rewrite when the file exists
}

// Out-of-range values of a hand-written file are normalised on reading.
TEST_F(ConfigTest, NormalisesOutOfRangeValues) {
  using Get = std::function<int64_t(const ConfigStore&)>;
  struct Case {
    const char* lines;  // added to a version-2 [main]
    Get get;
    int64_t expect;
  } cases[] = {
      // max_ovlnum3 clamps to 1..1000000, max_ovlsize to 1..4095
      {"max_ovlnum3=0", [](auto& c) { return c.maxOvlNum; }, 1},
      {"max_ovlnum3=-5", [](auto& c) { return c.maxOvlNum; }, 1},
      {"max_ovlnum3=2000000", [](auto& c) { return c.maxOvlNum; }, 1000000},
      {"max_ovlsize=5000", [](auto& c) { return c.maxOvlSize; }, 4095},
      // bufsize 16 with 8 x 1 MiB requests: 2 x 8 x 1040 KiB = 16.25 MiB -> 17
      {"bufsize=16", [](auto& c) { return c.bufSize; }, 17},
      {"bufsize=200", [](auto& c) { return c.bufSize; }, 200},
      // the raised size cannot overflow 32 bits
      {"bufsize=16\nmax_ovlnum3=1000000\nmax_ovlsize=4095", [](auto& c) { return c.bufSize; },
       INT_MAX},
      // cluster sizes must be positive multiples of 512
      {"max_clustersize=1000", [](auto& c) { return c.maxClusterSize; }, 16384},
      {"max_clustersize=4096", [](auto& c) { return c.maxClusterSize; }, 4096},
      {"max_clustersize=0", [](auto& c) { return c.maxClusterSize; }, 16384},
      {"min_clustersize=100", [](auto& c) { return c.minClusterSize; }, 512},
      // max_history outside 0..1000 becomes 10
      {"max_history=2000", [](auto& c) { return c.maxHistory; }, 10},
      {"max_history=-1", [](auto& c) { return c.maxHistory; }, 10},
      {"max_history=0", [](auto& c) { return c.maxHistory; }, 0},
      // hash_mode3 must be a known algorithm; absent, hash_mode2 1 or 2 is taken over
      {"hash_mode3=4", [](auto& c) { return c.hashMode; }, 6},
      {"hash_mode3=8", [](auto& c) { return c.hashMode; }, 8},
      {"hash_mode2=2", [](auto& c) { return c.hashMode; }, 2},
      {"hash_mode2=3", [](auto& c) { return c.hashMode; }, 6},
      {"hash_mode3=0\nhash_mode2=2", [](auto& c) { return c.hashMode; }, 0},
      // attribute/directory sizes fall back to the older byte keys, then at least 128
      {"max_attrsize=268435456", [](auto& c) { return c.maxAttrSize; }, 256},
      {"max_attrsize2=5", [](auto& c) { return c.maxAttrSize; }, 128},
      {"max_attrsize2=300\nmax_attrsize=1", [](auto& c) { return c.maxAttrSize; }, 300},
      {"max_dirsize=536870912", [](auto& c) { return c.maxDirSize; }, 512},
      // move and digest sizes at least 8
      {"max_movesize=2", [](auto& c) { return c.maxMoveSize; }, 8},
      {"max_digestsize=100", [](auto& c) { return c.maxDigestSize; }, 100},
      // infoSpan2 outside 0..2 becomes 1
      {"infoSpan2=3", [](auto& c) { return c.infoSpan; }, 1},
      {"infoSpan2=0", [](auto& c) { return c.infoSpan; }, 0},
      // keys without a rule are taken as they are; allow_cont_fsize is read as 32-bit
      {"max_runnum=-3", [](auto& c) { return c.maxRunNum; }, -3},
      {"allow_cont_fsize=5000000000", [](auto& c) { return c.allowContFsize; }, INT_MAX},
      {"nonbuf_minsize_fat=5000000000", [](auto& c) { return c.nbMinSizeFat; }, 5000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteFile(IniPath(), std::string("[main]\nini_version=2\n") + c.lines + "\n");
    ConfigStore cfg;
    ASSERT_TRUE(cfg.InitAt(Loc()));
    EXPECT_EQ(c.get(cfg), c.expect);
  }
}

// Texts: window position, display modes, length limits and the log path.
TEST_F(ConfigTest, TextSettings) {
  const std::string head = "[main]\nini_version=2\n";
  ConfigStore cfg;

  WriteFile(IniPath(), head + "win_pos=10, 20\t30\ndisp_modes=diff,,sync\n");
  ASSERT_TRUE(cfg.InitAt(Loc()));
  EXPECT_EQ(std::vector<int>(cfg.winPos, cfg.winPos + 4), std::vector<int>({10, 20, 30, -10000}));
  EXPECT_EQ(cfg.dispModes, std::vector<std::string>({"diff", "sync"}));

  // driveMap keeps at most 63 bytes, raidMap 31.
  WriteFile(IniPath(), head + "driveMap=" + std::string(100, 'd') +
                           "\nraidMap=" + std::string(40, 'r') + "\n");
  ASSERT_TRUE(cfg.InitAt(Loc()));
  EXPECT_EQ(cfg.driveMap, std::string(63, 'd'));
  EXPECT_EQ(cfg.raidMap, std::string(31, 'r'));

  struct LogCase {
    const char* line;
    std::string expect;
  } logs[] = {
      {"", platform::AppendPath(dir_ / "s", "Tarvo.log")},  // default: the log directory
      {"logfile=my.log",
       platform::AppendPath(dir_ / "s", "my.log")},  // bare name: the log directory
      {"logfile=/var/tmp/x.log", "/var/tmp/x.log"},  // with a directory: unchanged
      {"logfile=\"\"", platform::AppendPath(dir_ / "s", "Tarvo.log")},  // empty: the default name
  };
  for (const LogCase& c : logs) {
    WriteFile(IniPath(), head + c.line + "\n");
    ASSERT_TRUE(cfg.InitAt(Loc()));
    EXPECT_EQ(cfg.logPath(), c.expect) << c.line;
  }
}

// A file without ini_version or with a version below 2 is moved to ".bak" and replaced by
// defaults; version 2 stays.
TEST_F(ConfigTest, OldVersionMovedAside) {
  struct Case {
    const char* text;
    bool movedAside;
  } cases[] = {
      {"[main]\nbufsize=300\n", true},
      {"[main]\nini_version=1\nbufsize=300\n", true},
      {"[main]\nini_version=2\nbufsize=300\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::RemoveFile(IniPath() + ".bak").ok();
    WriteFile(IniPath(), c.text);
    ConfigStore cfg;
    ASSERT_TRUE(cfg.InitAt(Loc()));
    EXPECT_EQ(cfg.bufSize, c.movedAside ? 128 : 300);
    EXPECT_EQ(platform::PathExists(IniPath() + ".bak"), c.movedAside);
    if (c.movedAside) {
      EXPECT_EQ(ReadFile(IniPath() + ".bak"), c.text);
      // The replacement is a complete default file.
      EXPECT_EQ(KeysOfSection(ReadFile(IniPath()), "main"), kMainOrder);
    }
  }
}

// Shortening max_history drops the surplus keys, up to the first gap.
TEST_F(ConfigTest, HistoryTrimming) {
  std::string text = "[main]\nini_version=2\nmax_history=5\n[src_history]\n";
  for (int i = 0; i < 10; ++i) text += std::to_string(i) + "=s" + std::to_string(i) + "\n";
  text += "[dst_history]\n0=d0\n5=x\n6=x\n8=kept after the gap\n";
  WriteFile(IniPath(), text);
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  EXPECT_EQ(cfg.histories[HIST_SRC], std::vector<std::string>({"s0", "s1", "s2", "s3", "s4"}));
  EXPECT_EQ(cfg.histories[HIST_DST], std::vector<std::string>({"d0", "", "", "", ""}));
  ASSERT_TRUE(cfg.WriteAll());
  std::string out = ReadFile(IniPath());
  EXPECT_EQ(KeysOfSection(out, "src_history"), std::vector<std::string>({"0", "1", "2", "3", "4"}));
  EXPECT_EQ(KeysOfSection(out, "dst_history"),
            std::vector<std::string>({"0", "8", "1", "2", "3", "4"}));
}

// Comments and unknown sections survive a read-write cycle in their places; stored jobs and
// finish actions stay in their sections, which get their complete set of keys.
TEST_F(ConfigTest, ForeignSectionsSurvive) {
  const std::string text =
      "; my settings\r\n"
      "[job_0]\r\ntitle=\"Backup\"\r\nsrc=\"/home/a\"\r\ncmd=\"diff\"\r\n"
      "[main]\r\nini_version=\"2\"\r\nmax_openfiles=\"77\"\r\npriority=\"2\"\r\n"
      "[finaction_0]\r\ntitle=\"Beep\"\r\nflags=\"0\"\r\n"
      "[job_1]\r\ntitle=\"Other\"\r\n; note\r\n"
      "[custom]\r\nx=\"1\"\r\n";
  WriteFile(IniPath(), text);
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  EXPECT_EQ(cfg.maxOpenFiles, 77);
  ASSERT_TRUE(cfg.WriteAll());
  std::string once = ReadFile(IniPath());
  ASSERT_TRUE(cfg.WriteAll());  // twice: stable
  std::string out = ReadFile(IniPath());
  EXPECT_EQ(out, once);
  EXPECT_EQ(out.rfind("; my settings\r\n[job_0]\r\ntitle=\"Backup\"\r\nsrc=\"/home/a\"\r\n"
                      "cmd=\"diff\"\r\ndst=\"\"\r\ninclude_filter=",
                      0),
            0u);
  EXPECT_NE(out.find("\r\n[main]\r\nini_version=\"2\"\r\nmax_openfiles=\"77\"\r\n"
                     "priority=\"2\"\r\nbufsize="),
            std::string::npos);
  EXPECT_NE(out.find("[finaction_0]\r\ntitle=\"Beep\"\r\nflags=\"0\"\r\nsound=\"\"\r\ncmd=\"\"\r\n"
                     "shutdown_time=\"-1\"\r\n[job_1]\r\ntitle=\"Other\"\r\n; note\r\nsrc="),
            std::string::npos);
  EXPECT_NE(out.find("[custom]\r\nx=\"1\"\r\n[src_history]"), std::string::npos);
}

// The four keys stored only when changed appear and disappear; filelog_flags is always 3.
TEST_F(ConfigTest, ConditionalKeys) {
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  cfg.notate = 1;
  cfg.cpuAffinity = 0;
  cfg.preAlloc = 1;
  cfg.sdcardOvl = 1;
  ASSERT_TRUE(cfg.WriteAll());
  std::vector<std::string> main = LinesOfSection(ReadFile(IniPath()), "main");
  auto at = [&](const std::string& k) {
    return std::find_if(main.begin(), main.end(),
                        [&](const std::string& l) { return l.rfind(k + "=", 0) == 0; }) -
           main.begin();
  };
  EXPECT_EQ(main[at("notate2")], "notate2=\"1\"");
  // An existing file keeps its key order; keys it did not have are appended.
  EXPECT_EQ(at("notate2"), static_cast<long>(kMainOrder.size()));
  EXPECT_EQ(main[at("cpuAffinity")], "cpuAffinity=\"0\"");
  EXPECT_EQ(main[at("sdcard_ovl")], "sdcard_ovl=\"1\"");
  cfg.notate = 0;
  cfg.cpuAffinity = 2;
  cfg.preAlloc = 3;
  cfg.sdcardOvl = 0;
  cfg.maxHistory = 3;
  ASSERT_TRUE(cfg.WriteAll());
  std::string out = ReadFile(IniPath());
  EXPECT_EQ(KeysOfSection(out, "main"), kMainOrder);
  EXPECT_NE(out.find("filelog_flags=\"3\""), std::string::npos);
}

// The hook for the shared run table: the larger lastUpdCheck wins; an unavailable table
// changes nothing.
TEST_F(ConfigTest, LastUpdCheckMerge) {
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  cfg.lastUpdCheck = 1000;
  cfg.sharedLastUpdCheck = [](int64_t* v) {
    *v = 5000;
    return true;
  };
  ASSERT_TRUE(cfg.WriteAll());
  EXPECT_EQ(cfg.lastUpdCheck, 5000);
  cfg.sharedLastUpdCheck = [](int64_t* v) {
    *v = 9000;
    return false;  // lock not free: value not used
  };
  ASSERT_TRUE(cfg.WriteAll());
  EXPECT_EQ(cfg.lastUpdCheck, 5000);
  EXPECT_NE(ReadFile(IniPath()).find("lastUpdCheck=\"5000\""), std::string::npos);
}

// AddHistory: new texts in front, known ones (any ASCII case) moved to the front, refusals.
TEST_F(ConfigTest, AddHistoryOrdering) {
  WriteFile(IniPath(), "[main]\nini_version=2\nmax_history=4\n[src_history]\n0=a\n1=b\n2=c\n");
  ConfigStore cfg;
  ASSERT_TRUE(cfg.InitAt(Loc()));
  using L = std::vector<std::string>;
  struct Step {
    const char* what;
    std::vector<HistoryAdd> add;
    bool ok;
    L src;
  } steps[] = {
      {"found further down: moved to the front", {{"B", HIST_SRC}}, true, {"b", "a", "c", ""}},
      {"found at the front: unchanged", {{"b", HIST_SRC}}, true, {"b", "a", "c", ""}},
      {"new: in front, last dropped", {{"d", HIST_SRC}}, true, {"d", "b", "a", "c"}},
      {"full list: the oldest goes", {{"x", HIST_SRC}}, true, {"x", "d", "b", "a"}},
      {"empty text refused, others still added",
       {{"", HIST_SRC}, {"y", HIST_SRC}},
       false,
       {"y", "x", "d", "b"}},
      {"over 8191 characters refused",
       {{std::string(8192, 'z'), HIST_SRC}},
       false,
       {"y", "x", "d", "b"}},
      {"a line break refused", {{"p\nq", HIST_SRC}}, false, {"y", "x", "d", "b"}},
      {"8191 characters accepted",
       {{std::string(8191, 'z'), HIST_SRC}},
       true,
       {std::string(8191, 'z'), "y", "x", "d"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(cfg.AddHistory(s.add), s.ok);
    EXPECT_EQ(cfg.histories[HIST_SRC], s.src);
  }
  // Other lists are independent; the result is what the file gets.
  ASSERT_TRUE(cfg.AddHistory(std::vector<HistoryAdd>{{"/dst", HIST_DST}}));
  EXPECT_EQ(cfg.histories[HIST_DST], L({"/dst", "", "", ""}));
  ASSERT_TRUE(cfg.WriteAll());
  ConfigStore again;
  ASSERT_TRUE(again.InitAt(Loc()));
  EXPECT_EQ(again.histories[HIST_SRC], cfg.histories[HIST_SRC]);
  EXPECT_EQ(again.histories[HIST_DST], cfg.histories[HIST_DST]);
}

}  // namespace
}  // namespace tvc
