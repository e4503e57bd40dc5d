// What the sensor's die measures over virtual time, as the command line describes it: a slow
// drift around room temperature, a constant, a linear ramp, or a raw register value that the
// sensor hands out unchanged (to show the program a value no real LM75 would produce).
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include "i2c/lm75_register.h"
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

// The bits of the temperature register that a resolution fills: the top `bits` of 16.
constexpr uint16_t register_mask(int bits) {
  return static_cast<uint16_t>(0xFFFFu << (16 - bits));
}

// The temperature register for a conversion at `now` at `bits` of resolution: the
// temperature rounded to the nearest step of 2^(8 - bits) °C (halves away from zero), clamped
// to the part's -55..+125 °C, as a two's complement number left-justified in bits 15 down to
// 16 - bits; the bits below are 0. kRaw: `raw` as given, whatever the resolution.
uint16_t register_at(const TemperatureSource& source, Ticks now, int bits = lm75::kLeastBits);
// The register for a temperature, with the same rounding and clamping.
uint16_t celsius_to_register(double celsius, int bits = lm75::kLeastBits);
// The top `bits` as two's complement in steps of 2^(8 - bits) °C; the bits below are ignored.
double register_to_celsius(uint16_t value, int bits = lm75::kLeastBits);

}  // namespace sim
