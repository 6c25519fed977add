#include "app/program_entry.h"

#include <string>
#include <vector>

#include "app/event_loop.h"
#include "app/main_dlg.h"
#include "path/path_case.h"
#include "platform/fs.h"
#include "platform/process_limits.h"
#include "platform/signals.h"
#include "support/res_str.h"

namespace tvc {

int ProgramEntry(int argc, char** argv) {
  // The user's language first, so that even a failed start speaks it; the setting "lcid" may
  // change it once the configuration is read.
  TSetDefaultLCID(0);
  // Two sources that differ only in letter case are two different paths where names are
  // case-sensitive: path lists must not merge them.
  SetPathCaseSensitive(platform::FileNamesCaseSensitive());
  // The copy walks its trees through open directories, one per level: deep trees need more
  // open files than the usual default allows.
  (void)platform::RaiseOpenFileLimit();

  std::vector<std::string> args(argv, argv + argc);
  EventLoop loop;
  TMainDlg dlg(&loop, std::move(args));
  if (!dlg.Init()) return -1;

  // The first SIGINT/SIGTERM/SIGHUP asks for CancelCopy through the loop; a second one takes
  // the signal's default action at once. SIGUSR1 resumes a job started suspended.
  platform::CancelSignalWatcher signals;
  (void)signals.Start([&dlg] { dlg.RequestCancel(); }, [&dlg] { dlg.RequestResume(); });

  dlg.Start();
  int status = loop.Run();
  signals.Stop();
  return status;
}

}  // namespace tvc
