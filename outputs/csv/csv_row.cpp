#include "outputs/csv/csv_row.h"

#include <string.h>

#include "readings/quantity_text.h"
#include "readings/wall_time.h"

namespace readings {

const char kCsvHeader[] = "time,celsius,byte1,byte2,acknowledged\n";
const char kCsvSensorsHeader[] = "time,address,celsius,byte1,byte2,acknowledged\n";

const char* CsvHeader(bool several) {
  return several ? kCsvSensorsHeader : kCsvHeader;
}

// A reading the sensor did not acknowledge carries no temperature: its bytes are the idle
// bus's 255 and 255, not -0.5 °C, and a plot of the column must not show it as one.
std::string CsvLine(const Reading& reading, bool several) {
  return Iso8601(reading.wall) + "," + (several ? AddressText(reading.address) + "," : "") +
         (reading.acknowledged ? CelsiusText(reading) : "") + "," + std::to_string(reading.byte1) +
         "," + std::to_string(reading.byte2) + "," + (reading.acknowledged ? "1" : "0") + "\n";
}

namespace {

std::string Columns(bool several) {
  const char* header = CsvHeader(several);
  return std::string(header, strlen(header) - 1);
}

}  // namespace

// A log's rows all have one shape, so that every reader of it reads every row right.
std::string CsvContinuationFault(const std::string& first_line, bool several) {
  if (first_line == Columns(several)) return "";
  if (first_line == Columns(!several))
    return std::string(" is a readings log of ") + (several ? "one sensor" : "several sensors") +
           " (" + first_line + "), and this run reads " + (several ? "several" : "one") +
           ": its rows would not fit (name a new file)";
  return " is not a readings log: its first line is not " + Columns(several) + " (name a new file)";
}

}  // namespace readings
