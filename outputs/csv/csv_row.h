// The readings log's rows: the header that names its columns and one line per measurement,
// with the reading's `wall` time, which the stream of readings sets.
#pragma once

#include <string>

#include "readings/reading.h"

namespace readings {

extern const char kCsvHeader[];  // time,celsius,byte1,byte2,acknowledged
// 2026-12-24T18:16:48.123+01:00,23.5,23,128,1
std::string CsvLine(const Reading& reading);

}  // namespace readings
