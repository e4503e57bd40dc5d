// The ISA I/O space as PC emulators model it: byte-wide handlers claim port ranges; a port that
// nobody claims reads 0xFF (the floating data bus) and ignores writes.
#pragma once

#include <stdint.h>

#include <vector>

#include "sim/clock.h"

namespace sim {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t in(uint16_t port, Ticks now) = 0;
  virtual void out(uint16_t port, uint8_t value, Ticks now) = 0;
  // The earliest time after `now` at which in(port) may read something else, if nothing is
  // written meanwhile; `now` itself when the device cannot tell. A poll that would read the
  // same value again may skip to that time.
  virtual Ticks next_change(uint16_t port, Ticks now) {
    (void)port;
    return now;
  }
  // The machine's clock, handed to the device when the machine claims ports for it: for a
  // device that must keep step with that clock between accesses (a real port holds each
  // access until the host has reached its virtual time).
  virtual void attach(Clock& clock) { (void)clock; }
};

class IoBus {
 public:
  void claim(uint16_t first, uint16_t count, IoDevice* device);
  IoDevice* owner(uint16_t port) const;
  uint8_t in(uint16_t port, Ticks now) const;
  void out(uint16_t port, uint8_t value, Ticks now) const;
  Ticks next_change(uint16_t port, Ticks now) const;

 private:
  struct Range {
    uint16_t first, count;
    IoDevice* device;
  };
  std::vector<Range> ranges_;
};

}  // namespace sim
