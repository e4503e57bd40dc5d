// The wall time of the readings: the moment of the run that each reading marks, as Unix time
// with its UTC offset, and as every output writes it (ISO 8601).
#pragma once

#include <time.h>

#include <optional>
#include <string>

#include "readings/reading.h"
#include "sim/clock.h"
#include "sim/start_time.h"

namespace readings {

// The wall-clock time of a moment of the run: the run's date, the time of day the PC started
// with, and the virtual time since.
class RunDate {
 public:
  // `start` is a time of `date_unix_ms`'s local date when that is given (the host clock's reading
  // the time of day was taken from), else of the host's date now.
  explicit RunDate(const sim::StartTime& start, std::optional<int64_t> date_unix_ms = {});
  // The moment `time` of the run as Unix time, with the UTC offset then in force.
  WallTime at(sim::Ticks time);
  // The host clock now, with its UTC offset.
  WallTime now();

 private:
  WallTime of_unix_ms(int64_t ms);

  int64_t start_unix_ms_;
  // The offset of the last second asked for: a cycle is 90 ms, so most readings share their
  // second with the one before, and the zone's rules need looking up once a second.
  bool offset_known_ = false;
  time_t offset_second_ = 0;
  int32_t offset_s_ = 0;
};

// ISO 8601 with milliseconds and the UTC offset: 2026-12-24T18:16:48.123+01:00 (Z is not
// used: +00:00 reads the same to every parser and the same to a person as the other offsets).
std::string Iso8601(const WallTime& time);

}  // namespace readings
