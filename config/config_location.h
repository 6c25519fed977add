// Where the configuration, the main log and the file logs live.
//
// A Tarvo2.ini beside the executable marks a portable install: then the ini file, the main log
// and the "Log" folder all live beside the executable. Otherwise the ini file lives in the
// per-user configuration directory and the logs in the per-user state directory.
#pragma once

#include <string>
#include <string_view>

namespace tvc {

inline constexpr const char* kDefaultIniName = "Tarvo2.ini";

struct ConfigLocation {
  std::string iniName;  // file name of the ini file
  std::string iniPath;  // full path of the ini file
  std::string userDir;  // directory of the ini file
  std::string logDir;   // default directory of the main log and of the "Log" folder
  bool portable = false;
};

// True when `name` can name a file inside a directory: not empty, no '/', not "." or "..".
bool IsPlainFileName(std::string_view name);

// Pure decision. iniName empty means kDefaultIniName. exeDirHasIni: a kDefaultIniName file
// exists in exeDir.
ConfigLocation ChooseConfigLocation(std::string_view iniName, const std::string& exeDir,
                                    bool exeDirHasIni, const std::string& configDir,
                                    const std::string& stateDir);

// The same, asking the platform for the directories.
ConfigLocation LocateConfig(std::string_view iniName);

}  // namespace tvc
