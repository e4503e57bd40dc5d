// System control port B at 0x61 (PC/AT and later), the bits this virtual PC gives meaning to:
//   bit 0  gate of timer counter 2 (read back as written)
//   bit 1  speaker data enable (read back as written; the speaker sounds OUT 2 when it is set)
//   bits 2, 3  latched and read back as written (parity / I/O channel check enables)
//   bit 4  refresh request toggle, read only. The BIOS programs timer counter 1 as a rate
//          generator of 18 timer clocks (15.085 us), and the bit flips on each of its requests;
//          counter 1 is not modelled, so here it flips every 18 * 12 = 216 ticks from tick 0.
//   bit 5  OUT of timer counter 2, read only
//   bits 6, 7  read 0 (no parity or I/O channel error); written bits 4..7 are ignored.
// Power-on: all written bits 0.
#pragma once

#include <stdint.h>

#include "sim/chips/timer8254.h"
#include "sim/clock.h"
#include "sim/io_bus.h"

namespace sim {

class SystemControlPortB final : public IoDevice {
 public:
  static constexpr uint16_t kPort = 0x61;
  static constexpr Ticks kRefreshHalfPeriod = 18 * kTicksPerTimerClock;  // 216 ticks

  explicit SystemControlPortB(Timer8254& timer) : timer_(timer) {}

  uint8_t in(uint16_t port, Ticks now) override {
    if (port != kPort) return 0xFF;
    uint8_t v = latched_;
    if ((now / kRefreshHalfPeriod) & 1) v |= 0x10;
    if (timer_.out2(now)) v |= 0x20;
    return v;
  }
  void out(uint16_t port, uint8_t value, Ticks now) override {
    if (port != kPort) return;
    latched_ = value & 0x0F;
    timer_.set_gate2((value & 0x01) != 0, now);
  }
  // next_change: the IoDevice default (`now`): bits 4 and 5 are not forecast.

  // Bit 1 as last written.
  bool speaker_enabled() const { return (latched_ & 0x02) != 0; }
  // Bits 0..3 as last written.
  uint8_t latched() const { return latched_; }

 private:
  Timer8254& timer_;
  uint8_t latched_ = 0;
};

}  // namespace sim
