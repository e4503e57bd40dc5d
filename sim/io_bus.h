// The ISA I/O space as PC emulators model it: byte-wide handlers claim port ranges; a port that
// nobody claims reads 0xFF (the floating data bus) and ignores writes.
#pragma once

#include <stdint.h>

#include <array>
#include <memory>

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
  IoDevice* owner(uint16_t port) const {
    const Page* page = pages_[port >> 8].get();
    return page ? (*page)[port & 0xFF] : nullptr;
  }
  uint8_t in(uint16_t port, Ticks now) const {
    IoDevice* d = owner(port);
    return d ? d->in(port, now) : 0xFF;
  }
  void out(uint16_t port, uint8_t value, Ticks now) const {
    if (IoDevice* d = owner(port)) d->out(port, value, now);
  }
  Ticks next_change(uint16_t port, Ticks now) const {
    IoDevice* d = owner(port);
    return d ? d->next_change(port, now) : now;
  }

 private:
  // The device behind every port, looked up at each access as the bus decodes an address: in
  // pages of 256 ports, a page only where something is claimed (a PC's devices sit in a few
  // pages: the timer and port B in the first, a printer port in the third or fourth).
  using Page = std::array<IoDevice*, 256>;
  std::array<std::unique_ptr<Page>, 256> pages_;
};

}  // namespace sim
