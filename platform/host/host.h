// The Linux build's platform: the seam's functions forwarded to one virtual PC.
#pragma once

#include <functional>

#include "sim/machine.h"

namespace host {

// Runs program code on `machine` until it returns or ends the program; returns how it ended
// (a return counts as exit code 0).
sim::Stop RunOnMachine(sim::Machine& machine, const std::function<void()>& code);

// Runs the built-in program on `machine` until it ends.
sim::Stop RunBuiltInProgram(sim::Machine& machine);

}  // namespace host
