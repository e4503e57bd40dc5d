// The exit statuses of the lm75 command.
#pragma once

#include "sim/stop.h"

namespace cli {

// Beside these, a DOS program's own exit code (any byte) is the command's status.
enum ExitStatus : int {
  kExitNormal = 0,
  kExitCannotRun = 1,      // the program, --check, --once or --parport could not do its job
  kExitUsage = 2,          // a bad command line, or a file that cannot be a .COM program
  kExitNoKeyWillCome = 3,  // the program waits for a key that nothing will ever type
  kExitDosFailed = 4,      // a DOS program failed while running (unsupported call, CPU fault)
  kExitOutputLost = 5,     // a write to an output file failed
  kExitSignalBase = 128,   // + N: stopped by signal N when the program did not end its own way
};

// The virtual PC's own ends pass through as the statuses that name them.
static_assert(sim::kStopPortFailed == kExitCannotRun);
static_assert(sim::kStopNoKeyWillCome == kExitNoKeyWillCome);
static_assert(sim::kStopProgramFailed == kExitDosFailed);

}  // namespace cli
