#include "sim/clock.h"

#include <time.h>

namespace sim {

namespace {

class SystemHostClock : public HostClock {
 public:
  uint64_t now_ns() override {
    timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
  }
  void sleep_until_ns(uint64_t when) override {
    const timespec ts{static_cast<time_t>(when / 1000000000u),
                      static_cast<long>(when % 1000000000u)};
    clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &ts, nullptr);
  }
};

// The first host nanosecond at which the tick `t` has begun.
uint64_t ticks_to_ns_rounded_up(Ticks t) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(t) * 22000u + 314u) / 315u);
}

}  // namespace

HostClock& system_host_clock() {
  static SystemHostClock clock;
  return clock;
}

Clock::Clock(Mode mode, HostClock* host) : mode_(mode), host_(host ? host : &system_host_clock()) {
  if (mode_ == Mode::kReal) host_start_ns_ = host_->now_ns();
}

Ticks Clock::host_now() {
  return ns_to_ticks(host_->now_ns() - host_start_ns_);
}

void Clock::check_host() {
  host_checked_at_ = now_;
  const Ticks host = host_now();
  if (now_ > host + kLeadLimit)
    hold_until(now_);
  else if (host > now_ + kLagLimit)
    now_ = host;
}

Ticks Clock::hold_until(Ticks when) {
  if (mode_ != Mode::kReal) return when;
  const uint64_t target = host_start_ns_ + ticks_to_ns_rounded_up(when);
  for (;;) {
    const uint64_t host = host_->now_ns();
    if (host >= target) return ns_to_ticks(host - host_start_ns_);
    if (target - host > kSpinNs) host_->sleep_until_ns(target);
  }
}

void Clock::catch_up() {
  if (mode_ != Mode::kReal) return;
  const Ticks host = host_now();
  if (host > now_) now_ = host;
}

}  // namespace sim
