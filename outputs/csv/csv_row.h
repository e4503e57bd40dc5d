// The readings log's rows: the header that names its columns and one line per measurement,
// with the reading's `wall` time, which the stream of readings sets. A log of one sensor has
// today's columns; a log of several names each row's sensor:
//   time,celsius,byte1,byte2,acknowledged
//   time,address,celsius,byte1,byte2,acknowledged
#pragma once

#include <string>

#include "readings/reading.h"

namespace readings {

extern const char kCsvHeader[];         // one sensor
extern const char kCsvSensorsHeader[];  // several
const char* CsvHeader(bool several);

// 2026-12-24T18:16:48.123+01:00,23.5,23,128,1, or with several sensors
// 2026-12-24T18:16:48.123+01:00,0x49,23.125,23,32,1
std::string CsvLine(const Reading& reading, bool several = false);

// Whether a log that begins with `first_line` (without its line end) may be continued by a
// run of one sensor or of several: empty when it may, else why not, to follow the log's name
// ("'FILE' is not a readings log: ...").
std::string CsvContinuationFault(const std::string& first_line, bool several);

}  // namespace readings
