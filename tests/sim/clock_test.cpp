// The virtual clock in both modes, paced against a fake host clock in real time.
#include "sim/clock.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/sim/fake_host_clock.h"

namespace {

using sim::Clock;
using sim::ns_to_ticks;
using sim::Ticks;
using test::FakeHostClock;

constexpr Ticks kMs = 14318;  // ticks in a millisecond, rounded down

struct RealClock {
  explicit RealClock(uint64_t step = 0, uint64_t overshoot = 0) {
    host.step = step;
    host.overshoot = overshoot;
    start = host.t;
  }
  FakeHostClock host;
  uint64_t start = 0;
  Clock clock{Clock::Mode::kReal, &host};
  // Where the host stands on the clock's scale, without a reading of it.
  Ticks host_ticks() const { return ns_to_ticks(host.t - start); }
};

TEST(VirtualClock, MovesOnlyWithWorkAndNeverAsksTheHost) {
  FakeHostClock host;
  Clock clock(Clock::Mode::kVirtual, &host);
  clock.spend(14);
  clock.wait_until(1000);
  clock.wait_until(500);  // not later: no move
  clock.spend(14);
  clock.hold_until(1'000'000'000);
  clock.catch_up();
  EXPECT_EQ(clock.now(), 1014u);
  EXPECT_EQ(host.readings, 0u);
  EXPECT_TRUE(host.sleeps.empty());
}

TEST(RealClock, CostsAndSkipsAreThoseOfVirtualTime) {
  RealClock r(/*step=*/3);
  r.clock.spend(14);
  r.clock.wait_until(14 + 3000);
  r.clock.spend(14);
  // The host has hardly moved: the clock ran ahead of it by exactly the simulated work.
  EXPECT_EQ(r.clock.now(), 14u + 3000 + 14);
  EXPECT_TRUE(r.host.sleeps.empty());
}

TEST(RealClock, RunsAheadOfTheHostUpToTheLeadLimitWithoutSleeping) {
  const struct {
    Ticks lead;
    bool sleeps;
  } cases[] = {
      {kMs, false},
      {90 * kMs, false},  // a measuring cycle's pause
      {Clock::kLeadLimit, false},
      {Clock::kLeadLimit + 1, true},
      {3 * Clock::kLeadLimit, true},  // one skip far ahead: still one sleep
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lead);
    RealClock r(/*step=*/100);
    r.clock.wait_until(c.lead);
    EXPECT_EQ(r.clock.now(), c.lead);
    ASSERT_EQ(r.host.sleeps.size(), c.sleeps ? 1u : 0u);
    if (c.sleeps) {
      // Back in step with the host, and not before the virtual time.
      EXPECT_GE(r.host_ticks(), c.lead);
      EXPECT_LT(r.host_ticks(), c.lead + ns_to_ticks(1'000));
    }
  }
}

TEST(RealClock, ATimerPollWithoutKeyboardPollsSleepsOncePerLeadLimit) {
  // A second of a poll that skips from one change of the timer's high byte to the next
  // (214.55 us), with no keyboard poll to pay the lead back.
  RealClock r(/*step=*/50);
  constexpr Ticks kTimerStep = 256 * sim::kTicksPerTimerClock;
  uint64_t longest_sleep = 0, before = r.host.t;
  size_t sleeps = 0;
  while (r.clock.now() < 1000 * kMs) {
    r.clock.wait_until(r.clock.now() + kTimerStep);
    r.clock.spend(14);
    if (r.host.sleeps.size() > sleeps) {
      sleeps = r.host.sleeps.size();
      longest_sleep = std::max(longest_sleep, r.host.sleeps.back() - before);
    }
    before = r.host.t;
  }
  EXPECT_GE(sleeps, 9u);
  EXPECT_LE(sleeps, 10u);
  // No sleep is longer than the lead limit and the time between two looks at the host: a
  // stop request is never kept waiting for more.
  const Ticks longest_lead = Clock::kLeadLimit + Clock::kHostCheck + kTimerStep + 14;
  EXPECT_LE(longest_sleep, sim::ticks_to_ns(longest_lead) + 1);
  EXPECT_LE(r.clock.now() - r.host_ticks(), longest_lead);
  // A look at the host per millisecond of virtual time, not one per access (9300 here).
  EXPECT_LE(r.host.readings, 1000u + 2 * sleeps + 2);
}

TEST(RealClock, HoldReturnsOnceTheHostHasReachedTheTime) {
  const struct {
    uint64_t ahead_ns;
    size_t sleeps;  // a long hold sleeps, a short one spins
  } cases[] = {
      {0, 0}, {1'000, 0}, {Clock::kSpinNs, 0}, {Clock::kSpinNs + 1'000, 1}, {50'000'000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ahead_ns);
    RealClock r(/*step=*/200);
    const Ticks when = ns_to_ticks(c.ahead_ns);
    r.clock.hold_until(when);
    EXPECT_EQ(r.host.sleeps.size(), c.sleeps);
    // The host time reached is at or after the start of tick `when`, and no spin goes on
    // longer than its last reading.
    EXPECT_GE(r.host_ticks(), when);
    EXPECT_LE(r.host.t - r.start, sim::ticks_to_ns(when) + 2 * 200 + 1);
  }
}

TEST(RealClock, AHoldSleepsStraightToItsTimeAndTakesALateWakeUpAsItComes) {
  // A sleep that wakes up 50 us late, as a Linux thread's timer slack lets it.
  RealClock r(/*step=*/200, /*overshoot=*/50'000);
  const Ticks when = 90 * kMs;
  const uint64_t readings = r.host.readings;
  r.clock.hold_until(when);
  ASSERT_EQ(r.host.sleeps.size(), 1u);
  // To the first nanosecond of the tick, not before it with a spin to follow: one reading of
  // the host before the sleep, one after.
  EXPECT_EQ(r.host.sleeps[0], r.start + (when * 22000 + 314) / 315);
  EXPECT_EQ(r.host.readings - readings, 2u);
  EXPECT_GE(r.host_ticks(), when);
}

TEST(RealClock, HoldIsExactToTheTick) {
  for (Ticks when : {Ticks{1}, Ticks{7}, Ticks{13}, Ticks{315}, Ticks{14318181}}) {
    SCOPED_TRACE(when);
    RealClock r(/*step=*/1);
    r.clock.hold_until(when);
    // ns_to_ticks of the last reading before the return must already be `when`.
    EXPECT_EQ(ns_to_ticks(r.host.t - 1 - r.start), when);
  }
}

TEST(RealClock, AShortLagIsMadeUpALongOneIsLeaptOver) {
  const struct {
    uint64_t lag_ns;  // how far the host is ahead when the clock next looks at it
    bool leaps;
  } cases[] = {
      {5'000'000, false},
      {49'990'000, false},
      {50'010'000, true},
      {10'000'000'000, true},  // Ctrl+Z for ten seconds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lag_ns);
    RealClock r;
    r.clock.spend(14);
    // The host goes on while the run does nothing; then the run polls the timer, and within
    // a millisecond of virtual time the clock looks at the host.
    const Ticks look = 14 + Clock::kHostCheck;
    r.host.t += c.lag_ns + sim::ticks_to_ns(look);
    r.clock.wait_until(look);
    if (c.leaps)
      EXPECT_EQ(r.clock.now(), r.host_ticks());  // virtual time never ahead of the host
    else
      EXPECT_EQ(r.clock.now(), look);  // the run goes on unpaced until it has caught up
    EXPECT_TRUE(r.host.sleeps.empty());
  }
}

TEST(RealClock, CatchUpTakesTheHostsTimeButNeverGoesBack) {
  RealClock r;
  r.host.t += 3'000'000;  // the program waited 3 ms for a key
  r.clock.catch_up();
  EXPECT_EQ(r.clock.now(), r.host_ticks());
  r.clock.wait_until(r.clock.now() + 5 * kMs);
  const Ticks ahead = r.clock.now();
  r.clock.catch_up();
  EXPECT_EQ(r.clock.now(), ahead);
}

}  // namespace
