#include "cli/listed_sensors.h"

#include "app/command_tail.h"
#include "cli/options.h"
#include "i2c/lm75_register.h"

namespace cli {

ListedSensors SensorsOf(const Options& options) {
  const std::string& text = options.machine.command_tail;
  CommandTail tail;
  ListedSensors listed;
  // A tail that the program refuses ends the run before any output sees a reading; a DOS
  // program other than LM75.COM may take any tail: both read as the one sensor.
  if (ParseCommandTail(text.data(), static_cast<int16_t>(text.size()), &tail).error ==
          TailError::kNone &&
      !tail.usage) {
    listed.search = tail.scan;
    for (uint8_t i = 0; i < tail.count; ++i)
      listed.sensors.push_back({tail.sensors[i].address, tail.sensors[i].bits});
  }
  if (listed.sensors.empty() && !listed.search)
    listed.sensors.push_back({lm75::kDefaultAddress, lm75::kLeastBits});
  return listed;
}

}  // namespace cli
