#include "sim/bios/time_of_day.h"

#include <stdexcept>

namespace sim {

namespace {

// DOS's conversion: hundredths = count * 65536 * 100 / 1193180, rounded down.
constexpr uint64_t kHundredthsNumerator = kTimerClocksPerBiosTick * 100;
constexpr uint64_t kHundredthsDenominator = 1193180;

}  // namespace

void TimeOfDay::set(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths,
                    Ticks now) {
  if (hours > 23 || minutes > 59 || seconds > 59 || hundredths > 99) {
    throw std::invalid_argument("no such time of day");
  }
  uint64_t target = ((uint64_t{hours} * 60 + minutes) * 60 + seconds) * 100 + hundredths;
  // The smallest count with count * num >= target * den.
  uint64_t count =
      (target * kHundredthsDenominator + kHundredthsNumerator - 1) / kHundredthsNumerator;
  count_at_set_ = count < kTicksPerDay ? static_cast<uint32_t>(count) : 0;
  set_at_ = now;
}

uint64_t TimeOfDay::ticks_since_set(Ticks now) const {
  if (now <= set_at_) return 0;
  return now / kTicksPerBiosTick - set_at_ / kTicksPerBiosTick;
}

uint32_t TimeOfDay::bios_ticks(Ticks now) const {
  return static_cast<uint32_t>((count_at_set_ + ticks_since_set(now)) % kTicksPerDay);
}

uint64_t TimeOfDay::midnights(Ticks now) const {
  return (count_at_set_ + ticks_since_set(now)) / kTicksPerDay;
}

TimeOfDay::Reading TimeOfDay::reading_of(uint32_t bios_ticks) {
  uint64_t total = uint64_t{bios_ticks} * kHundredthsNumerator / kHundredthsDenominator;
  Reading r;
  r.hundredths = static_cast<uint8_t>(total % 100);
  total /= 100;
  r.seconds = static_cast<uint8_t>(total % 60);
  total /= 60;
  r.minutes = static_cast<uint8_t>(total % 60);
  r.hours = static_cast<uint8_t>(total / 60);
  return r;
}

TimeOfDay::Reading TimeOfDay::read(Ticks now) const {
  return reading_of(bios_ticks(now));
}

}  // namespace sim
