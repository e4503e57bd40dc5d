// One measurement as it crossed the bus: the sensor's answer to a read of its temperature
// register, decoded from the adapter's port traffic, and the moment on the wall clock that the
// stream of readings gives it before any output sees it.
#pragma once

#include <stdint.h>

#include "i2c/lm75_register.h"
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
// half a degree (the LM75's 9-bit resolution); the other bits of the low byte count only on
// the relatives that resolve them (i2c/lm75_register.h).
constexpr int HalfDegrees(uint8_t byte1, uint8_t byte2) {
  return lm75::HalfDegrees(byte1, byte2);
}
constexpr double Celsius(uint8_t byte1, uint8_t byte2, uint8_t bits = lm75::kLeastBits) {
  return lm75::Sixteenths(byte1, byte2, bits) / 16.0;
}

// A sensor's thermostat as the run last read it back: TOS (the limit) and THYST (where the
// alarm ends), both in the temperature register's format.
struct Thermostat {
  bool known = false;  // read back since the sensor's supply came on
  uint8_t high1 = 0, high2 = 0;
  uint8_t hyst1 = 0, hyst2 = 0;
  friend bool operator==(const Thermostat&, const Thermostat&) = default;
};

struct Reading {
  sim::Ticks time;       // the end of the transaction, on the virtual clock
  uint8_t byte1;         // the temperature register's high byte
  uint8_t byte2;         // and its low byte
  bool acknowledged;     // the sensor acknowledged its address, on a bus that was free
  sim::Ticks supply_on;  // when the sensor's supply (D7) last came on
  WallTime wall{};       // the end of the transaction on the wall clock (set by the stream)
  uint8_t address = lm75::kDefaultAddress;     // the sensor's I2C address
  uint8_t resolution_bits = lm75::kLeastBits;  // the bits of the register that count
  Thermostat thermostat{};                     // its limits, as last read back
  bool alarm = false;  // above TOS until below THYST (the chip's comparator rule)
  friend bool operator==(const Reading&, const Reading&) = default;

  double celsius() const { return Celsius(byte1, byte2, resolution_bits); }
};

}  // namespace readings
