// The Linux build's platform: the seam's functions forwarded to one virtual PC.
#pragma once

#include "sim/machine.h"

namespace host {

// Runs the built-in program on `machine` until it ends; returns how it ended.
sim::Stop RunBuiltInProgram(sim::Machine& machine);

}  // namespace host
