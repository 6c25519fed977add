#include "config/config_location.h"

#include "platform/dirs.h"
#include "platform/fs.h"

namespace tvc {

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

ConfigLocation ChooseConfigLocation(std::string_view iniName, const std::string& exeDir,
                                    bool exeDirHasIni, const std::string& configDir,
                                    const std::string& stateDir) {
  ConfigLocation loc;
  loc.iniName = iniName.empty() ? std::string(kDefaultIniName) : std::string(iniName);
  loc.portable = exeDirHasIni && !exeDir.empty();
  loc.userDir = loc.portable ? exeDir : configDir;
  loc.logDir = loc.portable ? exeDir : stateDir;
  loc.iniPath = loc.userDir + (loc.userDir.ends_with('/') ? "" : "/") + loc.iniName;
  return loc;
}

ConfigLocation LocateConfig(std::string_view iniName) {
  std::string exeDir = platform::ExecutableDir();
  bool portable = !exeDir.empty() && platform::PathExists(exeDir + "/" + kDefaultIniName);
  return ChooseConfigLocation(iniName, exeDir, portable, platform::UserConfigDir(),
                              platform::UserStateDir());
}

}  // namespace tvc
