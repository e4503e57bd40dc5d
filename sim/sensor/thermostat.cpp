/*
 * Counts consecutive conversions past one limit; a full queue sets O.S. and turns to the other
 * limit.
 */
#include "sim/sensor/thermostat.h"

namespace sim {

void Thermostat::convert(uint16_t temperature, uint16_t tos, uint16_t thyst, int queue,
                         bool interrupt, bool trips_at_tos) {
  const int16_t t = static_cast<int16_t>(temperature);
  const int16_t high = static_cast<int16_t>(tos), low = static_cast<int16_t>(thyst);
  const bool fault = waiting_for_rise_ ? t > high || (trips_at_tos && t == high) : t < low;
  faults_ = fault ? faults_ + 1 : 0;
  if (faults_ < queue) return;
  faults_ = 0;
  // Must come before the flip: in comparator mode a rise activates O.S. and a fall releases it.
  active_ = interrupt || waiting_for_rise_;
  waiting_for_rise_ = !waiting_for_rise_;
}

}  // namespace sim
