#include "readings/quantity_text.h"

#include <stdio.h>

namespace readings {

std::string AddressText(uint8_t address) {
  char text[8];
  snprintf(text, sizeof text, "0x%02x", address);
  return text;
}

std::string CelsiusText(int sixteenths) {
  const unsigned magnitude = static_cast<unsigned>(sixteenths < 0 ? -sixteenths : sixteenths);
  // A sixteenth is 0.0625: the fraction in ten-thousandths.
  unsigned fraction = magnitude % 16 * 625;
  int decimals = 4;
  while (decimals > 1 && fraction % 10 == 0) {
    fraction /= 10;
    --decimals;
  }
  char text[24];
  snprintf(text, sizeof text, "%s%u.%0*u", sixteenths < 0 ? "-" : "", magnitude / 16, decimals,
           fraction);
  return text;
}

std::string CelsiusText(const Reading& reading) {
  return CelsiusText(lm75::Sixteenths(reading.byte1, reading.byte2, reading.resolution_bits));
}

std::string Duration(uint64_t ns) {
  if (ns % 1'000'000'000 == 0) {
    const uint64_t s = ns / 1'000'000'000;
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
  }
  return std::to_string(ns / 1'000'000) + " ms";
}

std::string ShortDuration(uint64_t ns) {
  if (ns % 1'000'000'000 == 0) return std::to_string(ns / 1'000'000'000) + " s";
  return std::to_string(ns / 1'000'000) + " ms";
}

}  // namespace readings
