// What the machine tells those who watch it run: every port access of the CPU and every
// keyboard poll of the program. The I/O log, the screen log and the readings' decoder attach
// through these, so that the virtual PC knows nothing of what they make of it.
#pragma once

#include <stdint.h>

#include "sim/bios/screen.h"
#include "sim/clock.h"

namespace sim {

// Every port access of the CPU with the value read or written, at the virtual time it
// happened, whatever device answers there (or none).
class IoObserver {
 public:
  virtual ~IoObserver() = default;
  virtual void in(Ticks now, uint16_t port, uint8_t value) = 0;
  virtual void out(Ticks now, uint16_t port, uint8_t value) = 0;
};

// Every keyboard poll of the program (int 16h AH=01h), counted from 1, with the screen as it
// stands at that poll.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void keyboard_poll(uint64_t poll, Ticks now, const ScreenSnapshot& screen) = 0;
};

}  // namespace sim
