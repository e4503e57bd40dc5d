// The busy-wait on timer channel 2, measured on the virtual 8254 in exact input clocks.
#include "timing/timer_delay.h"

#include <gtest/gtest.h>

#include "platform/host/host.h"
#include "tests/program/run_fixture.h"

namespace {

struct Wait {
  int64_t clocks_after_load;  // when the last sample was taken
  std::string accesses;
};

Wait Measure(int16_t units) {
  sim::MachineConfig config = test::VirtualPc();
  sim::Machine machine(config);
  test::IoRecord io(machine);
  const sim::Ticks cost = config.port_access_cost;
  const sim::Ticks start = machine.clock().now();
  host::RunOnMachine(machine, [&] { TimerDelay(units); });
  // The count is written by the fourth access and loads at the next input clock after it.
  const sim::Ticks write = start + 3 * cost;
  const int64_t load = static_cast<int64_t>(write / sim::kTicksPerTimerClock) + 1;
  const sim::Ticks last_sample = machine.clock().now() - cost;
  return {static_cast<int64_t>(last_sample / sim::kTicksPerTimerClock) - load, io.text()};
}

TEST(TimerDelay, ProgramsChannel2AsARateGeneratorAndKeepsTheSpeakerBit) {
  Wait w = Measure(1);
  std::vector<std::string> seen;
  for (const test::PortAccess& a : test::ParseIoLog(w.accesses)) {
    char s[32];
    snprintf(s, sizeof s, "%s 0x%04x 0x%02x", a.out() ? "out" : "in", a.port, a.value);
    seen.push_back(s);
  }
  ASSERT_GE(seen.size(), 6u);
  // Port B reads 0 at power-on here; only the gate bit is added.
  EXPECT_EQ(seen[0], "in 0x0061 0x00");
  EXPECT_EQ(seen[1], "out 0x0061 0x01");
  EXPECT_EQ(seen[2], "out 0x0043 0xa4");
  EXPECT_EQ(seen[3], "out 0x0042 0xff");
  EXPECT_EQ(seen[4], "out 0x0042 0xff");
  EXPECT_EQ(seen[5].substr(0, 12), "in 0x0042 0x");
}

TEST(TimerDelay, LengthsInInputClocks) {
  const struct {
    int16_t units;
    int64_t end;  // the wait ends at the first sample at or after this many clocks
    bool exact;   // the sample lands on the change itself (a poll skips to it)
  } cases[] = {
      {0, 0, false},       {-1, 0, false},      {-32768, 0, false},     {1, 1, false},
      {2, 257, true},      {255, 65025, true},  {256, 65280, true},     {257, 65281, true},
      {419, 106753, true}, {512, 130560, true}, {32767, 8355585, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    Wait w = Measure(c.units);
    if (c.exact) {
      EXPECT_EQ(w.clocks_after_load, c.end);
    } else {
      // Right after the set-up: the first one or two samples.
      EXPECT_GE(w.clocks_after_load, 0);
      EXPECT_LE(w.clocks_after_load, 5);
    }
  }
}

}  // namespace
