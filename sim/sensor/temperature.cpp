#include "sim/sensor/temperature.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr double kTicksPerSecond = 315e6 / 22.0;

// The two periods of the drift: slow enough that a reading every second mostly repeats, fast
// enough that the shown value steps by half a degree within a minute or two.
constexpr double kDriftCentre = 22.0;
constexpr double kDriftSlowAmplitude = 1.2, kDriftSlowPeriod = 300.0;
constexpr double kDriftFastAmplitude = 0.4, kDriftFastPeriod = 47.0;

bool parse_number(std::string_view text, double* value) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  double v = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return false;
  *value = v;
  return true;
}

bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool parse_temperature(std::string_view text, TemperatureSource* source, std::string* error) {
  const size_t first = text.find(':');
  if (first == std::string_view::npos) {
    double value = 0;
    if (!parse_number(text, &value))
      return fail(error, "expected degrees Celsius such as 23.5 or -10.5, or FROM:TO:SECONDS");
    *source = TemperatureSource{TemperatureSource::Kind::kConstant, value, value, 0, 0};
    return true;
  }
  const size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos)
    return fail(error, "a ramp is FROM:TO:SECONDS, e.g. 20:30:60");
  double from = 0, to = 0, seconds = 0;
  if (!parse_number(text.substr(0, first), &from) ||
      !parse_number(text.substr(first + 1, second - first - 1), &to))
    return fail(error, "a ramp's FROM and TO are degrees Celsius, e.g. 20:30:60");
  if (!parse_number(text.substr(second + 1), &seconds) || seconds < 0)
    return fail(error, "a ramp's SECONDS is a duration of zero or more, e.g. 20:30:60");
  *source = TemperatureSource{TemperatureSource::Kind::kRamp, from, to, seconds, 0};
  return true;
}

bool parse_register(std::string_view hex, TemperatureSource* source, std::string* error) {
  if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (hex.empty() || hex.size() > 4 || ec != std::errc() || end != hex.data() + hex.size())
    return fail(error, "expected a 16-bit register value in hex, e.g. 0x8000 or 7F80");
  TemperatureSource raw;
  raw.kind = TemperatureSource::Kind::kRaw;
  raw.raw = static_cast<uint16_t>(value);
  *source = raw;
  return true;
}

bool within_sensor_range(const TemperatureSource& source) {
  auto inside = [](double c) { return c >= kLm75LowestCelsius && c <= kLm75HighestCelsius; };
  switch (source.kind) {
    case TemperatureSource::Kind::kConstant:
    case TemperatureSource::Kind::kRamp:
      return inside(source.from) && inside(source.to);
    case TemperatureSource::Kind::kDrift:
    case TemperatureSource::Kind::kRaw:
      break;
  }
  return true;
}

double temperature_at(const TemperatureSource& source, Ticks now) {
  const double seconds = static_cast<double>(now) / kTicksPerSecond;
  switch (source.kind) {
    case TemperatureSource::Kind::kDrift: {
      constexpr double kTurn = 2.0 * std::numbers::pi;
      return kDriftCentre + kDriftSlowAmplitude * std::sin(kTurn * seconds / kDriftSlowPeriod) +
             kDriftFastAmplitude * std::sin(kTurn * seconds / kDriftFastPeriod);
    }
    case TemperatureSource::Kind::kConstant:
      return source.to;
    case TemperatureSource::Kind::kRamp:
      if (seconds >= source.seconds) return source.to;
      return source.from + (source.to - source.from) * (seconds / source.seconds);
    case TemperatureSource::Kind::kRaw:
      break;
  }
  return register_to_celsius(source.raw);
}

uint16_t celsius_to_register(double celsius, int bits) {
  const double clamped = std::fmin(std::fmax(celsius, kLm75LowestCelsius), kLm75HighestCelsius);
  const long steps = std::lround(std::ldexp(clamped, bits - 8));
  return static_cast<uint16_t>(static_cast<unsigned long>(steps) << (16 - bits)) &
         register_mask(bits);
}

double register_to_celsius(uint16_t value, int bits) {
  return std::ldexp(static_cast<double>(static_cast<int16_t>(value & register_mask(bits))), -8);
}

uint16_t register_at(const TemperatureSource& source, Ticks now, int bits) {
  if (source.kind == TemperatureSource::Kind::kRaw) return source.raw;
  return celsius_to_register(temperature_at(source, now), bits);
}

}  // namespace sim
