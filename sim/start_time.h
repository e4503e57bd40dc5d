// The time of day the PC's clock shows at the start of a run (tick 0 of the virtual clock).
#pragma once

#include <stdint.h>
#include <time.h>

namespace sim {

struct StartTime {
  uint8_t hours = 12, minutes = 0, seconds = 0, hundredths = 0;
};

// The host's local time of day, for a real-time run.
StartTime host_start_time();
// The same, with the host clock's reading (Unix time in ms) it was taken from, so that the date
// can come from the same reading: a run started a moment before midnight keeps its day.
StartTime host_start_time(int64_t* unix_ms);
// The local time of day of the host clock's reading `now`.
StartTime start_time_at(const timespec& now);

}  // namespace sim
