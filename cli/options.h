// The lm75 command's options: the virtual PC to build and what to record of the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace cli {

struct Options {
  Options() { machine.clock_mode = sim::Clock::Mode::kReal; }
  sim::MachineConfig machine;
  bool headless = false;
  bool help = false;
  std::string dos_program;  // --dos FILE.COM; empty: the built-in program
  std::string screen_dump, screen_log, trace, io_log;
};

// Parses argv[1..]; on error returns false with a message for the user.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace cli
