// The virtual PC's one time base: integer ticks of the PC's 14.31818 MHz crystal (315/22 MHz).
// The 8254 runs on one twelfth of it, the BIOS time of day on 65536 timer clocks, so every
// figure of those devices is an exact number of ticks.
//
// The clock moves only when simulated work makes it move: a port access costs its bus cycle, a
// poll may skip ahead to the next change of what it reads. That holds in both modes, so a run
// does the same in real time as in virtual time, access for access.
//
// In real time the clock is also paced against the host's monotonic clock, and it may run
// ahead of the host: a program that polls the timer is answered from the clock alone, so
// nothing outside the CPU can tell how far ahead it is. The lead is paid back in one sleep
// where the outside world looks: before each keyboard poll (the keys read, the screen drawn)
// and before each access to a real port (hold_until), which so happens no earlier than its
// virtual time. A measuring cycle's pause is therefore one sleep, however many timer reads
// it takes. A run that leads by more than kLeadLimit without reaching either (a wait with no
// keyboard poll) sleeps there, so no sleep is much longer, nor a stop request kept waiting.
//
// When the host falls behind the virtual clock (a slow port access, a process stopped with
// Ctrl+Z, a machine that was suspended, a loaded host), a lag of up to kLagLimit is made up by
// running on without sleeping: that is a few cycles' worth of waits at most, over in
// milliseconds. A longer lag is not made up: the virtual clock leaps to the host's time, as a
// PC's timer and clock go on while its processor is held. The program sees the time passed
// within a millisecond of virtual time (a delay under way ends early or late, the time of day
// stays right), never a burst of catch-up cycles, and since virtual time then never leads the
// host, no access reaches a real port before its virtual time.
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

// The host's monotonic clock, and a sleep on it.
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual uint64_t now_ns() = 0;
  // Returns at or after the host time `when` (ns); may return early on a signal.
  virtual void sleep_until_ns(uint64_t when) = 0;
};
// The system's: CLOCK_BOOTTIME, which, unlike CLOCK_MONOTONIC, also counts the time the machine
// was suspended, so that a suspend shows as a lag and the time of day stays right.
HostClock& system_host_clock();

class Clock {
 public:
  enum class Mode { kVirtual, kReal };

  // A little over one measuring cycle (90.37 ms), so that a cycle runs ahead in one go.
  static constexpr Ticks kLeadLimit = ns_to_ticks(100'000'000);  // 100 ms
  static constexpr Ticks kLagLimit = ns_to_ticks(50'000'000);    // 50 ms
  // The host is looked at for those two limits once per this much of virtual time, not at
  // every access: reading the host's clock twice for each of a cycle's 1300 accesses took a
  // third of a waiting run's time.
  static constexpr Ticks kHostCheck = ns_to_ticks(1'000'000);  // 1 ms
  // A hold with less than this to go spins instead of sleeping: a sleep wakes up to the timer
  // slack of a Linux thread (50 us) late, more than the gap between two accesses to a real
  // port. A longer hold sleeps to its time and takes that lateness, which only looks like a
  // slower bus: early is what no access may be.
  static constexpr uint64_t kSpinNs = 60'000;

  // `host`: the host clock to pace against in real time (the system's when null).
  explicit Clock(Mode mode, HostClock* host = nullptr);

  Mode mode() const { return mode_; }
  Ticks now() const { return now_; }
  // Simulated work of the given length (a bus cycle).
  void spend(Ticks length) {
    now_ += length;
    pace();
  }
  // A jump to `when`, if that is later.
  void wait_until(Ticks when) {
    if (when > now_) now_ = when;
    pace();
  }
  // Virtual time only: a jump to `when`, later than now, as wait_until and spend make it
  // there.
  void leap(Ticks when) { now_ = when; }

  // Real time only (no-ops in virtual time):
  // Returns once the host has reached the virtual time `when`, with the host's time then
  // (`when` itself in virtual time).
  Ticks hold_until(Ticks when);
  // The virtual PC was idle while the host waited (for a key): its clock takes the host's time.
  void catch_up();
  // The host's time on this clock's scale.
  Ticks host_now();

 private:
  // At every step of the clock, so the look at the host is out of line.
  void pace() {
    if (mode_ == Mode::kReal && now_ - host_checked_at_ >= kHostCheck) check_host();
  }
  void check_host();

  Mode mode_;
  HostClock* host_;
  Ticks now_ = 0;
  Ticks host_checked_at_ = 0;  // the virtual time of the last look at the host in pace()
  uint64_t host_start_ns_ = 0;
};

}  // namespace sim
