// Where readings go: the CSV log, --once, the chart, the HTTP server, the MQTT publisher. Each
// is a sink of the one stream of readings and knows a Reading and nothing of the machine.
#pragma once

#include "readings/reading.h"

namespace readings {

class Sink {
 public:
  virtual ~Sink() = default;
  // Each reading, on the measuring thread, as its transfer ends. Never waits on the outside
  // world: a sink that does (the network) hands the reading on through a Handoff.
  virtual void take(const Reading& reading) = 0;
};

}  // namespace readings
