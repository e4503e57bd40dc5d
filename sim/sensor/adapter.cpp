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

}  // namespace sim
