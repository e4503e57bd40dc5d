// How a run of the virtual PC ends.
#pragma once

#include <string>

namespace sim {

// Ends the run: the program terminated, or it can no longer go on (it waits for a key that no
// option will type, the DOS abort through int 23h, a fault of the x86 runner or of a real port,
// a stop from outside).
struct Stop {
  // The DOS program's own exit code (any byte, 0 and 1 being the program's normal end and its
  // refusal to run), one of the ends below, or the code Machine::halt was given.
  int exit_code;
  std::string message;  // empty for a normal DOS exit
};

// The ends the virtual PC raises by itself, as the exit codes their Stop carries. The lm75
// command's exit statuses (cli/exit_status.h) keep these numbers for them.
inline constexpr int kStopPortFailed = 1;     // a real port stopped working (a failed ioctl)
inline constexpr int kStopNoKeyWillCome = 3;  // the program waits for a key nothing will type
inline constexpr int kStopProgramFailed = 4;  // a DOS program failed on the x86 runner

// How DOS's own int 23h handler ends a program on Ctrl+C: as a normal end, exit code 0.
inline constexpr const char* kBreakAbort = "program aborted by Ctrl+C (int 23h)";
inline Stop BreakAbort() {
  return Stop{0, kBreakAbort};
}

}  // namespace sim
