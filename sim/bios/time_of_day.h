// The BIOS time of day as DOS reads it (int 21h AH=2Ch).
//
// The BIOS counts timer-0 interrupts since midnight: the 8254 divides its 1193181.8 Hz clock by
// 65536, about 18.2065 interrupts a second, one every kTicksPerBiosTick ticks of the virtual
// PC's clock. The interrupts come at whole multiples of kTicksPerBiosTick from power-on (time 0),
// whenever the count was set. After 0x1800B0 counts (a day) the count starts again at 0 and the
// BIOS sets its midnight flag.
//
// DOS turns the count into a time with integer arithmetic on the nominal 1193180 Hz, so the
// hundredths advance in uneven steps of 5 or 6 (5.49 on average).
#pragma once

#include <stdint.h>

#include "sim/clock.h"

namespace sim {

class TimeOfDay {
 public:
  static constexpr uint32_t kTicksPerDay = 0x1800B0;

  struct Reading {
    uint8_t hours, minutes, seconds, hundredths;
  };

  // Midnight at power-on.
  TimeOfDay() = default;

  // Sets the count at time `now` to the first count whose DOS reading is not earlier than the
  // given time, so that a reading taken right away shows that time or, at most one tick's worth
  // (0.05 s), later. A time in the last hundredths of the day, after the reading of the last
  // count, sets midnight (count 0). Throws std::invalid_argument for a time that does not exist
  // (DOS refuses those with AL=FFh).
  void set(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths, Ticks now);

  // The count at time `now` (0 .. kTicksPerDay - 1) and DOS's reading of it.
  uint32_t bios_ticks(Ticks now) const;
  Reading read(Ticks now) const;
  // How many times the count has passed midnight since it was set: DOS advances its date by the
  // midnight flag.
  uint64_t midnights(Ticks now) const;

  // DOS's reading of a count.
  static Reading reading_of(uint32_t bios_ticks);

 private:
  uint64_t ticks_since_set(Ticks now) const;

  uint32_t count_at_set_ = 0;
  Ticks set_at_ = 0;
};

}  // namespace sim
