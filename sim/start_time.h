// The time of day the PC's clock shows at the start of a run (tick 0 of the virtual clock).
#pragma once

#include <stdint.h>

namespace sim {

struct StartTime {
  uint8_t hours = 12, minutes = 0, seconds = 0, hundredths = 0;
};

// The host's local time of day, for a real-time run.
StartTime host_start_time();

}  // namespace sim
