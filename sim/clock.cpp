#include "sim/clock.h"

#include <time.h>

namespace sim {

namespace {
uint64_t host_monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

Clock::Clock(Mode mode) : mode_(mode) {
  if (mode_ == Mode::kReal) host_start_ns_ = host_monotonic_ns();
}

Ticks Clock::now() {
  if (mode_ == Mode::kVirtual) return virtual_now_;
  return ns_to_ticks(host_monotonic_ns() - host_start_ns_);
}

void Clock::spend(Ticks length) {
  if (mode_ == Mode::kVirtual) virtual_now_ += length;
}

void Clock::wait_until(Ticks when) {
  if (mode_ == Mode::kVirtual) {
    if (when > virtual_now_) virtual_now_ = when;
    return;
  }
  uint64_t target = host_start_ns_ + ticks_to_ns(when) + 1;
  timespec ts{static_cast<time_t>(target / 1000000000u), static_cast<long>(target % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

}  // namespace sim
