// The console's texts: a key (one character, or a zero byte and a scan code) and the clock
// text "HH:MM:SS". They live in the caller's variables; nothing is allocated.
#pragma once

#include <stdint.h>

struct ShortText {
  static constexpr uint8_t kCapacity = 8;
  uint8_t length = 0;
  char bytes[kCapacity] = {};

  bool operator==(const ShortText& other) const {
    if (length != other.length) return false;
    for (uint8_t i = 0; i < length; ++i)
      if (bytes[i] != other.bytes[i]) return false;
    return true;
  }
  bool empty() const { return length == 0; }
};
