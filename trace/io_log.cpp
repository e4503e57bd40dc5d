#include "trace/io_log.h"

#include <stdio.h>

namespace trace {

void IoLog::write(sim::Ticks now, const char* direction, uint16_t port, uint8_t value) {
  char line[64];
  snprintf(line, sizeof line, "%llu %s 0x%04x 0x%02x\n",
           static_cast<unsigned long long>(sim::ticks_to_ns(now)), direction, port, value);
  out_ << line;
}

}  // namespace trace
