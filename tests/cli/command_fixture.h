// Runs the lm75 command as a user does, in a process of its own, and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace test {

struct Command {
  std::vector<std::string> args;
  std::vector<std::string> environment;  // NAME=value, added to this process's environment
  // Signals sent to the command: {milliseconds after start, signal}. One it can catch waits
  // until it has a handler for it (5 s at most), and those after it move on by as much.
  std::vector<std::pair<int, int>> signals;
  int timeout_ms = 20000;  // then SIGKILL, and the result says so
  // On a terminal of its own (script(1) gives it a pty); its output, standard error
  // included, is then `out`, and `status` is the command's.
  bool on_terminal = false;
  // A file that takes the command's standard output in place of `out` (/dev/full, say).
  std::string standard_output;
  // The largest file the command may write, in bytes (RLIMIT_FSIZE); 0: no limit of its own.
  long file_size_limit = 0;
  // Standard descriptors the command starts without (1, 2), as `lm75 >&-` gives them.
  std::vector<int> closed;
};

struct CommandResult {
  bool exited = false;  // ended by exit(); else by a signal
  int status = -1;      // exit status, or the signal's number
  bool killed_by_timeout = false;
  std::string out, err;
  int elapsed_ms = 0;
};

// The lm75 binary of this build.
std::string Lm75Path();
CommandResult RunCommand(const Command& command);
// The same with only arguments (and signals).
CommandResult RunLm75(std::vector<std::string> args, std::vector<std::pair<int, int>> signals = {},
                      int timeout_ms = 20000);

}  // namespace test
