// Quantities as every output writes them in text: a sensor's address, a temperature, a length
// of time. One rule each, so that the log, --once, --check, the metrics, the chart and the
// messages say the same thing the same way.
#pragma once

#include <stdint.h>

#include <string>

#include "readings/reading.h"

namespace readings {

// 0x48, 0x4c: as --sensors takes it and every output names a sensor.
std::string AddressText(uint8_t address);

// A temperature in sixteenths of a degree (the family's finest step) as decimal degrees with
// every decimal it has and at least one: 23.0, 23.5, 23.125, -10.0625. An LM75's 9 bits so
// always read with one decimal; a relative's finer steps are never rounded away. The value is
// exact: a sixteenth has four decimals.
std::string CelsiusText(int sixteenths);
// The reading's temperature at its sensor's resolution.
std::string CelsiusText(const Reading& reading);

// A length of time as the messages say it: "3 seconds", "300 ms".
std::string Duration(uint64_t ns);
// And as a help text or a short message says it: "2 s", "300 ms".
std::string ShortDuration(uint64_t ns);

}  // namespace readings
