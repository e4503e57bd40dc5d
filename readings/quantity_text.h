// Quantities as every output writes them in text: a sensor's address, a temperature, a length
// of time. One rule each, so that the log, --once, --check, the metrics, the chart and the
// messages say the same thing the same way.
#pragma once

#include <stdint.h>

#include <string>

namespace readings {

// 0x48, 0x4c: as --sensors takes it and every output names a sensor.
std::string AddressText(uint8_t address);

}  // namespace readings
