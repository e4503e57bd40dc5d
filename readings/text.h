// The readings as a person or a script takes them: CSV lines for a log, and the one reading
// of --once, as a bare number or as JSON.
#pragma once

#include <string>

#include "readings/reading.h"
#include "sim/clock.h"
#include "sim/start_time.h"

namespace readings {

// The wall-clock time of a moment of the run: the run's date, the time of day the PC started
// with, and the virtual time since.
class RunDate {
 public:
  explicit RunDate(const sim::StartTime& start);
  // ISO 8601, local, with milliseconds: 2026-12-22T14:03:07.412
  std::string iso(sim::Ticks time) const;
  // The same moment as Unix time, with the UTC offset then in force.
  WallTime at(sim::Ticks time) const;

 private:
  int year_, month_, day_;
  uint64_t start_ms_of_day_;
};

// ISO 8601 with milliseconds and the UTC offset: 2026-12-24T18:16:48.123+01:00 (Z is not
// used: +00:00 reads the same to every parser and the same to a person as the other offsets).
std::string Iso8601(const WallTime& time);

extern const char kCsvHeader[];  // time,celsius,byte1,byte2,acknowledged
std::string CsvLine(const RunDate& date, const sim::Reading& reading);
// 23.5
std::string CelsiusText(const sim::Reading& reading);
// {"celsius":23.5,"byte1":23,"byte2":128,"acknowledged":true,"time":"…"}
std::string ReadingJson(const RunDate& date, const sim::Reading& reading);

}  // namespace readings
