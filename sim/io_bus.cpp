#include "sim/io_bus.h"

namespace sim {

void IoBus::claim(uint16_t first, uint16_t count, IoDevice* device) {
  // A later claim wins over an earlier one, as the last card to answer a cycle would.
  ranges_.insert(ranges_.begin(), Range{first, count, device});
}

IoDevice* IoBus::owner(uint16_t port) const {
  for (const Range& r : ranges_)
    if (port >= r.first && port - r.first < r.count) return r.device;
  return nullptr;
}

uint8_t IoBus::in(uint16_t port, Ticks now) const {
  IoDevice* d = owner(port);
  return d ? d->in(port, now) : 0xFF;
}

void IoBus::out(uint16_t port, uint8_t value, Ticks now) const {
  if (IoDevice* d = owner(port)) d->out(port, value, now);
}

Ticks IoBus::next_change(uint16_t port, Ticks now) const {
  IoDevice* d = owner(port);
  return d ? d->next_change(port, now) : now;
}

}  // namespace sim
