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
  friend bool operator==(const Reading&, const Reading&) = default;
};

}  // namespace sim
