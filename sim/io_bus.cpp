#include "sim/io_bus.h"

namespace sim {

void IoBus::claim(uint16_t first, uint16_t count, IoDevice* device) {
  // A later claim wins over an earlier one, as the last card to answer a cycle would.
  for (uint32_t port = first; port < uint32_t{first} + count && port <= 0xFFFF; ++port) {
    std::unique_ptr<Page>& page = pages_[port >> 8];
    if (!page) page = std::make_unique<Page>();  // value-initialised: nobody answers
    (*page)[port & 0xFF] = device;
  }
}

}  // namespace sim
