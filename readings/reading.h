// One measurement as it crossed the bus: the sensor's answer to a read of its temperature
// register, decoded from the adapter's port traffic, and the moment on the wall clock that the
// stream of readings gives it before any output sees it.
#pragma once

#include <stdint.h>

#include "sim/clock.h"

namespace readings {

// A moment as the outputs write it: Unix time in milliseconds and the local offset from UTC in
// force then, so that a log that spans a change of daylight-saving time still reads right.
struct WallTime {
  int64_t unix_ms = 0;
  int32_t utc_offset_s = 0;
  friend bool operator==(const WallTime&, const WallTime&) = default;
};

// The LM75's temperature register: the high byte a signed whole degree, bit 7 of the low byte
// half a degree (the LM75's 9-bit resolution); the other bits of the low byte are not used.
constexpr int HalfDegrees(uint8_t byte1, uint8_t byte2) {
  return static_cast<int8_t>(byte1) * 2 + (byte2 >> 7);
}
constexpr double Celsius(uint8_t byte1, uint8_t byte2) {
  return HalfDegrees(byte1, byte2) / 2.0;
}

struct Reading {
  sim::Ticks time;       // the end of the transaction, on the virtual clock
  uint8_t byte1;         // the temperature register's high byte
  uint8_t byte2;         // and its low byte
  bool acknowledged;     // the sensor acknowledged its address, on a bus that was free
  sim::Ticks supply_on;  // when the sensor's supply (D7) last came on
  WallTime wall{};       // the end of the transaction on the wall clock (set by the stream)
  friend bool operator==(const Reading&, const Reading&) = default;

  double celsius() const { return Celsius(byte1, byte2); }
};

}  // namespace readings
