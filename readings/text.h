// The readings as a person or a script takes them: CSV lines for a log, and the one reading
// of --once, as a bare number or as JSON.
#pragma once

#include <string>

#include "readings/reading.h"
#include "sim/machine.h"

namespace cli {

// The wall-clock time of a moment of the run: the run's date, the time of day the PC started
// with, and the virtual time since.
class RunDate {
 public:
  explicit RunDate(const sim::StartTime& start);
  // ISO 8601, local, with milliseconds: 2026-12-22T14:03:07.412
  std::string iso(sim::Ticks time) const;

 private:
  int year_, month_, day_;
  uint64_t start_ms_of_day_;
};

extern const char kCsvHeader[];  // time,celsius,byte1,byte2,acknowledged
std::string CsvLine(const RunDate& date, const sim::Reading& reading);
// 23.5
std::string CelsiusText(const sim::Reading& reading);
// {"celsius":23.5,"byte1":23,"byte2":128,"acknowledged":true,"time":"…"}
std::string ReadingJson(const RunDate& date, const sim::Reading& reading);

}  // namespace cli
