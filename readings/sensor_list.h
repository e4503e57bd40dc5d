// The sensors a run reads, as its command tail lists them (--sensors, /S:): each by its
// address, with the resolution it is read at, or every address that answers the program's
// probe after power-on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>

#include "i2c/lm75_register.h"

namespace readings {

constexpr int kSensorAddresses = lm75::kLastAddress - lm75::kFirstAddress + 1;

struct SensorList {
  // By address - 0x48: the resolution of a listed sensor, 0 where none is listed. Without a
  // list the run reads the sensor whose pins are tied low, at the LM75's own resolution.
  std::array<uint8_t, kSensorAddresses> bits = {lm75::kLeastBits};
  // Every address that acknowledges the program's probe, at the LM75's resolution; none: the
  // one at 0x48, as without a list.
  bool scan = false;
  // The listed addresses in the order the tail names them: the first is the sensor an output
  // gives when nobody names one, and each output lists them so. None with a scan, whose
  // sensors are known in the order they are found.
  std::span<const uint8_t> order() const { return {order_.data(), order_count_}; }

  // A list of its own, beginning with none; add() names each sensor in turn.
  static SensorList Empty() {
    SensorList list;
    list.bits = {};
    list.order_count_ = 0;
    return list;
  }
  void add(uint8_t address, uint8_t resolution_bits) {
    bits[Index(address)] = resolution_bits;
    order_[order_count_++] = address;
  }

  static constexpr int Index(uint8_t address) { return address - lm75::kFirstAddress; }

  bool listed(uint8_t address) const {
    return lm75::IsSensorAddress(address) && bits[Index(address)] != 0;
  }
  // The bits that count in a register read from `address`.
  uint8_t resolution(uint8_t address) const {
    return listed(address) ? bits[Index(address)] : lm75::kLeastBits;
  }
  int count() const {
    int n = 0;
    for (uint8_t b : bits) n += b != 0;
    return n;
  }
  // The outputs take the shape for several sensors: more than one listed, or a scan, whose
  // finds are known only once the run is under way.
  bool several() const { return scan || count() > 1; }

 private:
  std::array<uint8_t, kSensorAddresses> order_ = {lm75::kDefaultAddress};
  size_t order_count_ = 1;
};

}  // namespace readings
