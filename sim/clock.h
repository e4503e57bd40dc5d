// The virtual PC's one time base: integer ticks of the PC's 14.31818 MHz crystal (315/22 MHz).
// The 8254 runs on one twelfth of it, the BIOS time of day on 65536 timer clocks, so every
// figure of those devices is an exact number of ticks.
//
// In virtual time the clock moves only when simulated work makes it move (a port access costs
// its bus cycle, a poll may skip ahead to the next change of what it reads). In real time it
// follows the host's monotonic clock, and a wait sleeps instead of spinning.
#pragma once

#include <stdint.h>

namespace sim {

using Ticks = uint64_t;

constexpr Ticks kTicksPerTimerClock = 12;
constexpr Ticks kTimerClocksPerBiosTick = 65536;
constexpr Ticks kTicksPerBiosTick = kTicksPerTimerClock * kTimerClocksPerBiosTick;

// 1 tick = 22/315 microseconds.
constexpr uint64_t ticks_to_ns(Ticks t) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * 22000u / 315u);
}
constexpr Ticks ns_to_ticks(uint64_t ns) {
  return static_cast<Ticks>(static_cast<unsigned __int128>(ns) * 315u / 22000u);
}

class Clock {
 public:
  enum class Mode { kVirtual, kReal };

  explicit Clock(Mode mode);

  Mode mode() const { return mode_; }
  Ticks now();
  // Simulated work of the given length (a bus cycle). Real time passes by itself.
  void spend(Ticks length);
  // Returns once the clock has reached `when`: a jump in virtual time, a sleep in real time.
  void wait_until(Ticks when);

 private:
  Mode mode_;
  Ticks virtual_now_ = 0;
  uint64_t host_start_ns_ = 0;
};

}  // namespace sim
