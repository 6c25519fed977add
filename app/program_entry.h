// Process entry of tvc: runs one job described by the command line and returns the exit status.
#pragma once

namespace tvc {

int ProgramEntry(int argc, char** argv);

}  // namespace tvc
