// What the sensor's die measures over virtual time, as the command line describes it: a slow
// drift around room temperature, a constant, a linear ramp, or a raw register value that the
// sensor hands out unchanged (to show the program a value no real LM75 would produce).
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include "sim/clock.h"

namespace sim {

// What the LM75 can measure; its register holds nothing outside this range.
constexpr double kLm75LowestCelsius = -55.0;
constexpr double kLm75HighestCelsius = 125.0;

struct TemperatureSource {
  enum class Kind { kDrift, kConstant, kRamp, kRaw };
  Kind kind = Kind::kDrift;
  // kConstant: `to` (and `from`) hold the value. kRamp: from `from` at tick 0 to `to` after
  // `seconds` of virtual time, then `to` for good.
  double from = 22.0, to = 22.0, seconds = 0;
  uint16_t raw = 0;  // kRaw
};

// "23.5", "-10.5" (a constant) or "FROM:TO:SECONDS" (a ramp). On failure *source is untouched.
bool parse_temperature(std::string_view text, TemperatureSource* source, std::string* error);
// "0x8000", "7F80": one to four hex digits, with or without 0x.
bool parse_register(std::string_view hex, TemperatureSource* source, std::string* error);

// A constant, or both ends of a ramp, within what the sensor can measure.
bool within_sensor_range(const TemperatureSource& source);

// Degrees Celsius at `now`; for kRaw the register's value read as an LM75 temperature.
double temperature_at(const TemperatureSource& source, Ticks now);

// The LM75's temperature register for a conversion at `now`: the temperature rounded to the
// nearest half degree (halves away from zero), clamped to the part's -55..+125 °C, as a 9-bit
// two's complement number in bits 15..7. kRaw: `raw` as given.
uint16_t register_at(const TemperatureSource& source, Ticks now);
// The register for a temperature, with the same rounding and clamping.
uint16_t celsius_to_register(double celsius);
// Bits 15..7 as two's complement half degrees; bits 6..0 are ignored.
double register_to_celsius(uint16_t value);

}  // namespace sim
