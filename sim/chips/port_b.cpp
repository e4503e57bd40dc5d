#include "sim/chips/port_b.h"

namespace sim {

uint8_t SystemControlPortB::in(uint16_t port, Ticks now) {
  if (port != kPort) return 0xFF;
  uint8_t v = latched_;
  if ((now / kRefreshHalfPeriod) & 1) v |= 0x10;
  if (timer_.out2(now)) v |= 0x20;
  return v;
}

void SystemControlPortB::out(uint16_t port, uint8_t value, Ticks now) {
  if (port != kPort) return;
  latched_ = value & 0x0F;
  timer_.set_gate2((value & 0x01) != 0, now);
}

}  // namespace sim
