// The readings as a person or a script takes them: CSV lines for a log, and the one reading
// of --once, as a bare number or as JSON.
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

// The forms below write the reading's `wall` time, which the stream of readings sets.
extern const char kCsvHeader[];  // time,celsius,byte1,byte2,acknowledged
// 2026-12-24T18:16:48.123+01:00,23.5,23,128,1
std::string CsvLine(const Reading& reading);
// 23.5
std::string CelsiusText(const Reading& reading);

// A length of time as the messages say it: "3 seconds", "300 ms".
std::string Duration(uint64_t ns);

}  // namespace readings
