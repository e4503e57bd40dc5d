// The sensors a run reads, as the outputs that serve or publish them list them: from the
// command tail the program gets (--sensors, or --dos-args for a DOS program), in its order.
#pragma once

#include <stdint.h>

#include <vector>

namespace cli {

struct Options;

struct ListedSensor {
  uint8_t address;
  uint8_t bits;
  friend bool operator==(const ListedSensor&, const ListedSensor&) = default;
};

struct ListedSensors {
  std::vector<ListedSensor> sensors;  // empty with `search`
  bool search = false;                // --sensors scan, /S:ALL: found as the run goes
};

// Without a list: the LM75 at 0x48, the one sensor of a run that names none.
ListedSensors SensorsOf(const Options& options);

}  // namespace cli
