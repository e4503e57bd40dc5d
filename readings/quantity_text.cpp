#include "readings/quantity_text.h"

#include <stdio.h>

namespace readings {

std::string AddressText(uint8_t address) {
  char text[8];
  snprintf(text, sizeof text, "0x%02x", address);
  return text;
}

}  // namespace readings
