// Per-user places where tvc keeps its files.
#pragma once

#include <string>

namespace tvc::platform {

// Directory that holds the running executable ("" when it cannot be found).
std::string ExecutableDir();
// Whether the executable's directory is a place where the program must not keep its settings
// and logs, even when no ini file is there yet. POSIX: always (programs live in shared system
// directories; a Tarvo2.ini put beside the executable by hand still makes a portable install).
// Windows: when it is, or lies below, the Windows, program-files or common application-data
// folder; elsewhere the ini file and the logs live beside the executable.
bool ExecutableDirIsProtected();
// Per-user configuration directory of tvc. POSIX: $XDG_CONFIG_HOME/tvc, else ~/.config/tvc.
// Windows: the roaming application-data folder joined with the name of the executable's
// directory ("%APPDATA%\tvc" for "C:\Program Files\tvc").
std::string UserConfigDir();
// Per-user state directory of tvc (main log, file logs). POSIX: $XDG_STATE_HOME/tvc, else
// ~/.local/state/tvc. Windows: the same as UserConfigDir.
std::string UserStateDir();
// Directory for lock files of running instances. POSIX: $XDG_RUNTIME_DIR/tvc, else the state
// dir. Windows: "tvc\run" in the local application-data folder.
std::string RuntimeDir();
// The current working directory ("" on failure).
std::string CurrentDir();

}  // namespace tvc::platform
