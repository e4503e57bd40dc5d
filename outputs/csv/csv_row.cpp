#include "outputs/csv/csv_row.h"

#include "readings/quantity_text.h"
#include "readings/wall_time.h"

namespace readings {

const char kCsvHeader[] = "time,celsius,byte1,byte2,acknowledged\n";

// A reading the sensor did not acknowledge carries no temperature: its bytes are the idle
// bus's 255 and 255, not -0.5 °C, and a plot of the column must not show it as one.
std::string CsvLine(const Reading& reading) {
  return Iso8601(reading.wall) + "," + (reading.acknowledged ? CelsiusText(reading) : "") + "," +
         std::to_string(reading.byte1) + "," + std::to_string(reading.byte2) + "," +
         (reading.acknowledged ? "1" : "0") + "\n";
}

}  // namespace readings
