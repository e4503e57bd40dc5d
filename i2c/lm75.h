// The LM75 digital temperature sensor at I2C address 0x48 (its address pins tied low).
#pragma once

#include <stdint.h>

struct Lm75Reading {
  // 1: the sensor acknowledged its address on a free bus; 0: it did not, or SDA was held low.
  int16_t acknowledged;
  int16_t byte1;  // temperature register bits 15 to 8
  int16_t byte2;  // bits 7 to 0, of which only bit 7 (half a degree) counts
};

// One read of the register the sensor's pointer selects: the temperature register, since the
// pointer keeps its power-on value 0. Both bytes are read whether or not the address was
// acknowledged. A bus that SDA holds down would read as a perfect sensor at 0.0 degrees, so
// it counts as a missing acknowledge.
Lm75Reading Lm75ReadRaw();
// Degrees Celsius from the two bytes: the 9-bit two's-complement value of bits 15 to 7, halved.
float Lm75ToCelsius(int16_t byte1, int16_t byte2);
