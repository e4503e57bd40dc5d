// Those who watch the CPU's port traffic (the I/O log, the readings' decoder) attach to the
// machine through this, so that the virtual PC knows nothing of what they make of it.
#pragma once

#include <stdint.h>

#include "sim/clock.h"

namespace sim {

// `count` consecutive ports from `first`; the whole I/O space by default.
struct PortRange {
  uint16_t first = 0;
  uint32_t count = 0x10000;
  bool contains(uint16_t port) const { return static_cast<uint16_t>(port - first) < count; }
};

// Every port access of the CPU with the value read or written, at the virtual time it
// happened, whatever device answers there (or none), within the ports the observer watches.
class IoObserver {
 public:
  virtual ~IoObserver() = default;
  virtual void in(Ticks now, uint16_t port, uint8_t value) = 0;
  virtual void out(Ticks now, uint16_t port, uint8_t value) = 0;
  // Asked once, when the observer is attached: a watcher of one device's registers is then
  // not called for the timer polls that make up most of a cycle's accesses.
  virtual PortRange watched_ports() const { return {}; }
  // The reads and the writes it is told of, when it needs only some of those ports one way (a
  // decoder of the lines hears the status register's reads, but not the control register's
  // read-modify-write reads); both within watched_ports() by default.
  virtual PortRange watched_reads() const { return watched_ports(); }
  virtual PortRange watched_writes() const { return watched_ports(); }
};

}  // namespace sim
