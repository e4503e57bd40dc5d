// Numbers in messages as DOS programmers read them: hex digits, segment:offset addresses.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace sim::x86 {

inline std::string hex(unsigned value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

inline std::string far_address(uint16_t segment, uint16_t offset) {
  return hex(segment, 4) + ":" + hex(offset, 4);
}

}  // namespace sim::x86
