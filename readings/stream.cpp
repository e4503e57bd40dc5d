#include "readings/stream.h"

namespace readings {

bool ComparatorAlarm(bool was, int temperature_sixteenths, const Thermostat& limits) {
  if (!limits.known) return false;
  // TOS and THYST are held at 9 bits on the LM75 and at its relatives' finer steps alike:
  // compared as what they hold, to the temperature at the sensor's own resolution.
  const int high = lm75::Sixteenths(limits.high1, limits.high2, lm75::kMostBits);
  const int low = lm75::Sixteenths(limits.hyst1, limits.hyst2, lm75::kMostBits);
  return was ? temperature_sixteenths >= low : temperature_sixteenths > high;
}

bool Stream::of_the_run(const Reading& reading) {
  if (supply_on_ != reading.supply_on) {
    supply_on_ = reading.supply_on;
    probed_ = found_ = alarm_ = {};
  }
  const int i = SensorList::Index(reading.address);
  if (!sensors_.scan) return sensors_.listed(reading.address);
  if (!probed_[i]) {
    probed_[i] = true;
    found_[i] = reading.acknowledged;
    return false;
  }
  if (found_[i]) return true;
  for (bool f : found_)
    if (f) return false;
  return reading.address == lm75::kDefaultAddress;
}

bool Stream::alarm(const Reading& reading) {
  bool& on = alarm_[SensorList::Index(reading.address)];
  // A read the sensor did not answer tells nothing of the temperature: the alarm stays.
  if (reading.acknowledged)
    on =
        ComparatorAlarm(on, lm75::Sixteenths(reading.byte1, reading.byte2, reading.resolution_bits),
                        reading.thermostat);
  return on && reading.thermostat.known;
}

void Stream::take(const Reading& decoded) {
  if (!of_the_run(decoded)) return;
  if (!AfterTheFirstConversion(decoded)) {
    for (Sink* sink : sinks_) sink->take_early(decoded);
    return;
  }
  Reading reading = decoded;
  reading.wall = stamp_ == Stamp::kHostClock ? date_.now() : date_.at(reading.time);
  reading.alarm = alarm(reading);
  for (Sink* sink : sinks_) sink->take(reading);
}

}  // namespace readings
