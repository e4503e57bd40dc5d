#include "sim/start_time.h"

#include <time.h>

namespace sim {

StartTime host_start_time() {
  int64_t unix_ms;
  return host_start_time(&unix_ms);
}

StartTime host_start_time(int64_t* unix_ms) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  *unix_ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  return start_time_at(ts);
}

StartTime start_time_at(const timespec& ts) {
  tm local;
  localtime_r(&ts.tv_sec, &local);
  StartTime t;
  t.hours = static_cast<uint8_t>(local.tm_hour);
  t.minutes = static_cast<uint8_t>(local.tm_min);
  // A leap second reads as the last second of its minute: the BIOS clock has no 60.
  t.seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  t.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
  return t;
}

}  // namespace sim
