// Per-user places where tvc keeps its files.
#pragma once

#include <string>

namespace tvc::platform {

// Directory that holds the running executable ("" when it cannot be found).
std::string ExecutableDir();
// Per-user configuration directory of tvc: $XDG_CONFIG_HOME/tvc, else ~/.config/tvc.
std::string UserConfigDir();
// Per-user state directory of tvc (main log, file logs): $XDG_STATE_HOME/tvc, else
// ~/.local/state/tvc.
std::string UserStateDir();
// Directory for lock files of running instances: $XDG_RUNTIME_DIR/tvc, else the state dir.
std::string RuntimeDir();
// The current working directory ("" on failure).
std::string CurrentDir();

}  // namespace tvc::platform
