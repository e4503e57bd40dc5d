// Those who watch the screen as the program polls the keyboard (the screen log) attach to the
// machine through this.
#pragma once

#include <stdint.h>

#include "sim/bios/screen.h"
#include "sim/clock.h"

namespace sim {

// Every keyboard poll of the program (int 16h AH=01h), counted from 1, with the screen as it
// stands at that poll.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void keyboard_poll(uint64_t poll, Ticks now, const ScreenSnapshot& screen) = 0;
};

}  // namespace sim
