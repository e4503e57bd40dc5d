// One run of the lm75 command: the virtual PC built from the options, the program on it, and
// what the options ask to record.
#pragma once

#include "cli/options.h"

namespace cli {

// Returns the exit status of the command.
int Run(const Options& options);

}  // namespace cli
