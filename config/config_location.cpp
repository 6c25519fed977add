#include "config/config_location.h"

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/path_style.h"

namespace tvc {

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !platform::HasDirPart(name) &&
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
  loc.iniPath = platform::AppendPath(loc.userDir, loc.iniName);
  return loc;
}

ConfigLocation LocateConfig(std::string_view iniName) {
  std::string exeDir = platform::ExecutableDir();
  // A Tarvo2.ini beside the executable always wins; on Windows the executable's directory is
  // also the default home of the settings unless it is a protected system folder.
  bool portable =
      !exeDir.empty() && (platform::PathExists(platform::AppendPath(exeDir, kDefaultIniName)) ||
                          !platform::ExecutableDirIsProtected());
  return ChooseConfigLocation(iniName, exeDir, portable, platform::UserConfigDir(),
                              platform::UserStateDir());
}

}  // namespace tvc
