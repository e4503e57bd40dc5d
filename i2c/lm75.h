// The LM75 digital temperature sensor and its register-compatible relatives (TMP75, DS75 and
// the like) at I2C addresses 0x48 to 0x4F, by their address pins A2 A1 A0.
#pragma once

#include <stdint.h>

// The address with every address pin tied low, the adapter's own sensor.
constexpr uint8_t kLm75Address = 0x48;

// The registers the pointer selects.
constexpr uint8_t kLm75Temperature = 0;
constexpr uint8_t kLm75Configuration = 1;
constexpr uint8_t kLm75Thyst = 2;
constexpr uint8_t kLm75Tos = 3;

struct Lm75Reading {
  // 1: the sensor acknowledged its address on a free bus; 0: it did not, or SDA was held low.
  int16_t acknowledged;
  int16_t byte1;  // temperature register bits 15 to 8
  int16_t byte2;  // bits 7 to 0, of which only bit 7 (half a degree) counts on an LM75
};

// One read of the register the sensor's pointer selects: the temperature register while the
// pointer keeps its power-on value 0. Both bytes are read whether or not the address was
// acknowledged. A bus that SDA holds down would read as a perfect sensor at 0.0 degrees, so
// it counts as a missing acknowledge.
Lm75Reading Lm75ReadRaw(uint8_t address = kLm75Address);
// A write transfer: the pointer, then `count` bytes into the register it selects, closed by a
// STOP. The pointer stays where it was set for every later read. 1 when the sensor acknowledged
// its address and every byte.
int16_t Lm75Write(uint8_t address, uint8_t pointer, const uint8_t* bytes, int16_t count);
// Degrees Celsius from the two bytes: the 9-bit two's-complement value of bits 15 to 7, halved.
float Lm75ToCelsius(int16_t byte1, int16_t byte2);
// The same at `bits` of resolution (9 to 12): the relatives add bits 6 to 4 as finer steps. An
// LM75 leaves the bits below its nine undefined, so they are masked by the resolution asked for.
float Lm75ToCelsius(int16_t byte1, int16_t byte2, int16_t bits);
// The configuration register's resolution field R1:R0 (bits 6 and 5): 9 bits 00 to 12 bits 11.
uint8_t Lm75ResolutionBits(int16_t bits);
