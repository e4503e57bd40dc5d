// The I/O log: one line per port access of the CPU, "<virtual time in ns> in|out 0x<port>
// 0x<value>", e.g. "977 out 0x0378 0x80".
#pragma once

#include <stdint.h>

#include <ostream>

#include "sim/io_observer.h"

namespace trace {

class IoLog : public sim::IoObserver {
 public:
  explicit IoLog(std::ostream& out) : out_(out) {}

  void in(sim::Ticks now, uint16_t port, uint8_t value) override { write(now, "in", port, value); }
  void out(sim::Ticks now, uint16_t port, uint8_t value) override {
    write(now, "out", port, value);
  }

 private:
  void write(sim::Ticks now, const char* direction, uint16_t port, uint8_t value);

  std::ostream& out_;
};

}  // namespace trace
