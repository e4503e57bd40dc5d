// The program in real time, paced against a fake host clock: the same accesses at the same
// virtual times as in virtual time, every keyboard poll in step with the host, one sleep a
// cycle, and a stopped host leapt over instead of raced after.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "readings/bus_readings.h"
#include "tests/program/run_fixture.h"
#include "tests/sim/fake_host_clock.h"

namespace {

using test::Build;
using test::FakeHostClock;
using test::RunProgramOn;
using test::RunSetup;

// The 89.47 ms pause and the cycle's own bus work (the bus-free read included), to the
// nanosecond, give or take the rounding of ticks to nanoseconds.
constexpr uint64_t kCycleNs = 90'370'971;

struct Poll {
  uint64_t host_ns, virtual_ns;
};

struct PacedRun {
  FakeHostClock host;
  uint64_t origin = 0;
  std::vector<Poll> polls;
  std::vector<Poll> readings;  // when each reading reached its listener, and its own time
  test::Outcome outcome;
  // Called at each keyboard poll with its number (from 1), after the poll was taken.
  std::function<void(size_t)> at_poll;
  std::unique_ptr<readings::BusReadings> decoder;

  void Run(uint64_t cycles, Build build) {
    host.step = 50;          // the host's work between two readings of its clock
    host.overshoot = 40000;  // a sleep's wake-up comes this late
    origin = host.t;
    RunSetup s;
    s.config = test::VirtualPc();
    s.config.clock_mode = sim::Clock::Mode::kReal;
    s.config.host_clock = &host;
    s.config.start_time = sim::StartTime{};
    s.config.quit_after = cycles;
    s.log_io = s.log_screen = true;
    decoder = std::make_unique<readings::BusReadings>(s.config.adapter_base());
    s.prepare = [this](sim::Machine& m) {
      m.add_io_observer(decoder.get());
      decoder->hand_on_in_time(m.clock());
      decoder->set_listener([this](const readings::Reading& r) {
        readings.push_back({host.t - origin, sim::ticks_to_ns(r.time)});
      });
      m.set_poll_hook([this, &m] {
        polls.push_back({host.t - origin, m.virtual_time_ns()});
        if (at_poll) at_poll(polls.size());
      });
    };
    outcome = RunProgramOn(s, build);
  }
};

class RealTime : public ::testing::TestWithParam<Build> {};

TEST_P(RealTime, MakesTheSameAccessesAtTheSameTimesAsVirtualTime) {
  RunSetup virtual_run;
  virtual_run.config = test::VirtualPc();
  virtual_run.config.quit_after = 12;
  virtual_run.log_io = virtual_run.log_screen = true;
  const test::Outcome expected = RunProgramOn(virtual_run, GetParam());

  PacedRun real;
  real.Run(12, GetParam());
  EXPECT_EQ(real.outcome.stop.exit_code, 0);
  EXPECT_EQ(real.outcome.io_log, expected.io_log);
  EXPECT_EQ(real.outcome.screen_log, expected.screen_log);

  ASSERT_EQ(real.polls.size(), 12u);
  for (size_t i = 0; i < real.polls.size(); ++i) {
    SCOPED_TRACE(i);
    // The screen and the keyboard are served no earlier than their virtual time, and late by
    // no more than the wake-up of the sleep before them.
    EXPECT_GE(real.polls[i].host_ns, real.polls[i].virtual_ns);
    EXPECT_LT(real.polls[i].host_ns, real.polls[i].virtual_ns + real.host.overshoot + 1000);
    if (i > 0) {
      EXPECT_NEAR(static_cast<double>(real.polls[i].virtual_ns - real.polls[i - 1].virtual_ns),
                  static_cast<double>(kCycleNs), 1.0);
    }
  }
  // A reading goes out no earlier than its time either, and no later than a wake-up.
  ASSERT_EQ(real.readings.size(), 12u);
  for (const Poll& r : real.readings) {
    EXPECT_GE(r.host_ns, r.virtual_ns);
    EXPECT_LT(r.host_ns, r.virtual_ns + real.host.overshoot + 1000);
  }
  // The cycle's pause runs ahead of the host and is paid back in one sleep, before the
  // reading that follows it, a few bus cycles before the poll; a sleep per timer step would
  // be over four hundred a cycle.
  EXPECT_EQ(real.host.sleeps.size(), 12u);
}

TEST_P(RealTime, AStoppedHostIsLeaptOverNotRacedAfter) {
  constexpr uint64_t kStopNs = 10'000'000'000;  // Ctrl+Z, then fg ten seconds later
  PacedRun real;
  real.at_poll = [&real](size_t poll) {
    if (poll == 4) real.host.t += kStopNs;
  };
  real.Run(10, GetParam());
  EXPECT_EQ(real.outcome.stop.exit_code, 0);
  ASSERT_EQ(real.polls.size(), 10u);

  // The cycle under way when the host stopped ends at the host's time at once or within a
  // cycle; after it the cycles take their length again, none come in a burst.
  const Poll& stopped = real.polls[3];
  EXPECT_GE(real.polls[4].host_ns, stopped.host_ns + kStopNs);
  EXPECT_LE(real.polls[4].host_ns, stopped.host_ns + kStopNs + kCycleNs + 1000000);
  for (size_t i = 5; i < real.polls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(static_cast<double>(real.polls[i].host_ns - real.polls[i - 1].host_ns),
                static_cast<double>(kCycleNs), 1000.0);
    // The virtual clock kept the host's time: the time of day is still right.
    EXPECT_GE(real.polls[i].host_ns, real.polls[i].virtual_ns);
    EXPECT_LT(real.polls[i].host_ns - real.polls[i].virtual_ns, real.host.overshoot + 1000);
  }
}

std::string BuildName(const ::testing::TestParamInfo<Build>& info) {
  return info.param == Build::kBuiltIn ? "BuiltIn" : "Dos";
}

#ifdef LM75_HAVE_X86_RUNNER
INSTANTIATE_TEST_SUITE_P(Builds, RealTime, ::testing::Values(Build::kBuiltIn, Build::kDos),
                         BuildName);
#else
INSTANTIATE_TEST_SUITE_P(Builds, RealTime, ::testing::Values(Build::kBuiltIn), BuildName);
#endif

}  // namespace
