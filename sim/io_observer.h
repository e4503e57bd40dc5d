// Those who watch the CPU's port traffic (the I/O log, the readings' decoder) attach to the
// machine through this, so that the virtual PC knows nothing of what they make of it.
#pragma once

#include <stdint.h>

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

}  // namespace sim
