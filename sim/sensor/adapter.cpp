#include "sim/sensor/adapter.h"

#include <iterator>

namespace sim {

namespace {

struct FaultName {
  Fault fault;
  const char* name;
};

constexpr FaultName kFaultNames[] = {
    {Fault::kNone, "none"},
    {Fault::kNoSensor, "no-sensor"},
    {Fault::kWrongAddress, "wrong-address"},
    {Fault::kSdaStuckLow, "sda-stuck-low"},
    {Fault::kSclStuckLow, "scl-stuck-low"},
};

}  // namespace

bool parse_fault(std::string_view text, Fault* fault, std::string* error) {
  for (const FaultName& f : kFaultNames) {
    if (text == f.name) {
      *fault = f.fault;
      return true;
    }
  }
  if (error) {
    *error = "expected ";
    const size_t n = std::size(kFaultNames);
    for (size_t i = 0; i < n; ++i)
      *error += std::string(i == 0 ? "" : i + 1 < n ? ", " : " or ") + kFaultNames[i].name;
  }
  return false;
}

const char* fault_name(Fault fault) {
  for (const FaultName& f : kFaultNames)
    if (f.fault == fault) return f.name;
  return "?";
}

Adapter::Adapter(Fault fault) : fault_(fault) {
  if (fault == Fault::kSdaStuckLow) fault_pulls_low_ = line_bit(Line::kSda);
  if (fault == Fault::kSclStuckLow) fault_pulls_low_ = line_bit(Line::kScl);
}

uint8_t Adapter::sensor_address(uint8_t meant) const {
  return fault_ == Fault::kWrongAddress && meant == kSensorAddressPinsLow
             ? kSensorAddressPinsFloating
             : meant;
}

Adapter::Level Adapter::level(const AdapterLine& line, const ParallelPort& port,
                              LineSet pulled_low) const {
  if ((pulled_low & line_bit(line.line)) != 0) return Level::kLow;
  const PinSet pins = adapter_line_pins(line);
  if ((port.pulled_low() & pins) != 0) return Level::kLow;
  return (port.driven_high() & pins) != 0 || line.pulled_up ? Level::kHigh : Level::kFloating;
}

LineLevels Adapter::levels(const ParallelPort& port, LineSet sensor_pulls_low) const {
  const LineSet pulled_low = static_cast<LineSet>(sensor_pulls_low | fault_pulls_low_);
  Level l[kLineCount];
  for (const AdapterLine& line : kAdapterLines)
    l[static_cast<int>(line.line)] = level(line, port, pulled_low);
  return LineLevels{l[static_cast<int>(Line::kScl)] == Level::kHigh,
                    l[static_cast<int>(Line::kSda)] == Level::kHigh,
                    l[static_cast<int>(Line::kVcc)] == Level::kHigh};
}

PinSet Adapter::pin_levels(const ParallelPort& port, LineSet sensor_pulls_low) const {
  const LineSet pulled_low = static_cast<LineSet>(sensor_pulls_low | fault_pulls_low_);
  // A pin that belongs to no line shows what the port does to it, else it floats high.
  PinSet pins = kAllPinsHigh & ~port.pulled_low();
  for (const AdapterLine& line : kAdapterLines) {
    if (level(line, port, pulled_low) == Level::kLow) pins &= ~adapter_line_pins(line);
  }
  return pins;
}

}  // namespace sim
