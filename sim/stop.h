// How a run of the virtual PC ends, and the lm75 command's exit statuses.
#pragma once

#include <string>

namespace sim {

// The exit statuses of the lm75 command beside a DOS program's own exit code (which is any
// byte, 0 and 1 being the program's normal end and its refusal to run).
enum ExitStatus : int {
  kExitNormal = 0,
  kExitCannotRun = 1,      // the program, --check, --once or --parport could not do its job
  kExitUsage = 2,          // a bad command line, or a file that cannot be a .COM program
  kExitNoKeyWillCome = 3,  // the program waits for a key that nothing will ever type
  kExitDosFailed = 4,      // a DOS program failed while running (unsupported call, CPU fault)
  kExitOutputLost = 5,     // a write to an output file failed
  kExitSignalBase = 128,   // + N: stopped by signal N when the program did not end its own way
};

// Ends the run: the program terminated, or it can no longer go on (it waits for a key that no
// option will type, the DOS abort through int 23h, a fault of the x86 runner, a stop from
// outside).
struct Stop {
  int exit_code;
  std::string message;  // empty for a normal DOS exit
};

// How DOS's own int 23h handler ends a program on Ctrl+C.
inline constexpr const char* kBreakAbort = "program aborted by Ctrl+C (int 23h)";

}  // namespace sim
