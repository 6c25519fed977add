#include "app/program_entry.h"

#include <cstdio>

#include "app/version.h"

namespace tvc {

int ProgramEntry(int /*argc*/, char** /*argv*/) {
  std::printf("%s ver%s\n", kProgramName, kVersion);
  return 0;
}

}  // namespace tvc
