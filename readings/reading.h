// One measurement as it crossed the bus: the sensor's answer to a read of its temperature
// register, decoded from the adapter's port traffic.
#pragma once

#include <stdint.h>

#include "sim/clock.h"

namespace sim {

struct Reading {
  Ticks time;         // the end of the transaction, on the virtual clock
  uint8_t byte1;      // the temperature register's high byte
  uint8_t byte2;      // and its low byte
  bool acknowledged;  // the sensor acknowledged its address, on a bus that was free
  Ticks supply_on;    // when the sensor's supply (D7) last came on
  friend bool operator==(const Reading&, const Reading&) = default;

  // The program's own conversion: the high byte as a signed whole degree, and half a degree
  // when bit 7 of the low byte is set.
  double celsius() const { return static_cast<int8_t>(byte1) + ((byte2 & 0x80) != 0 ? 0.5 : 0.0); }
};

}  // namespace sim
