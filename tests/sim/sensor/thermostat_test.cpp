// The thermostat's rules: the LM75 datasheet's O.S. response diagram, the fault queue, the
// polarity.
#include "sim/sensor/thermostat.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/sensor/temperature.h"

namespace sim {
namespace {

const uint16_t kTos = celsius_to_register(80), kThyst = celsius_to_register(75);

// One conversion at `celsius`, or (when `read`) a read of any register; then what O.S. is in
// each mode.
struct Step {
  double celsius;
  bool read;
  bool comparator, interrupt;
};

// The O.S. output temperature response diagram of the LM75 datasheet: the temperature rises
// above TOS, falls below THYST and rises again. In comparator mode O.S. is active from the
// rise above TOS to the fall below THYST; in interrupt mode each crossing sets it, and only a
// read clears it. Values at the limits themselves are no crossing on an LM75.
TEST(ThermostatTest, FollowsTheDatasheetsResponseDiagramInBothModes) {
  const Step steps[] = {
      {70, false, false, false},  {78, false, false, false}, {80, false, false, false},
      {80.5, false, true, true},  {85, false, true, true},   {0, true, true, false},
      {82, false, true, false},   {78, false, true, false},  {75, false, true, false},
      {74.5, false, false, true}, {72, false, false, true},  {70, false, false, true},
      {0, true, false, false},    {76, false, false, false}, {81, false, true, true},
      {83, false, true, true},    {0, true, true, false},    {0, true, true, false},
      {79, false, true, false},   {74, false, false, true},  {0, true, false, false},
      {70, false, false, false},
  };
  Thermostat comparator, interrupt;
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << i++ << (s.read ? " read" : " at ") << s.celsius);
    if (s.read) {
      interrupt.clear();
    } else {
      comparator.convert(celsius_to_register(s.celsius), kTos, kThyst, 1, false, false);
      interrupt.convert(celsius_to_register(s.celsius), kTos, kThyst, 1, true, false);
    }
    EXPECT_EQ(comparator.active(), s.comparator);
    EXPECT_EQ(interrupt.active(), s.interrupt);
  }
}

// An interrupt that nobody reads stays set through the next event: the events come from the
// temperature, so after the read the thermostat already waits for TOS again.
TEST(ThermostatTest, InterruptModeEventsDoNotWaitForTheRead) {
  Thermostat t;
  for (double c : {85.0, 70.0}) t.convert(celsius_to_register(c), kTos, kThyst, 1, true, false);
  EXPECT_TRUE(t.active());
  t.clear();
  t.convert(celsius_to_register(70), kTos, kThyst, 1, true, false);
  EXPECT_FALSE(t.active());
  EXPECT_TRUE(t.waiting_for_rise());
  t.convert(celsius_to_register(81), kTos, kThyst, 1, true, false);
  EXPECT_TRUE(t.active());
}

struct QueueCase {
  int queue;
  std::vector<double> celsius;
  std::vector<bool> active;  // after each conversion, comparator mode
};

// Only consecutive faults count; a conversion in between starts the count again.
TEST(ThermostatTest, FaultQueueNeedsThatManyConsecutiveFaults) {
  const QueueCase cases[] = {
      {1, {81, 79, 74}, {true, true, false}},
      {2, {81, 79, 81, 81, 74, 76, 74, 74}, {false, false, false, true, true, true, true, false}},
      {4,
       {81, 81, 81, 79, 81, 81, 81, 81},
       {false, false, false, false, false, false, false, true}},
      {6, {81, 81, 81, 81, 81, 81, 74}, {false, false, false, false, false, true, true}},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.queue);
    Thermostat t;
    for (size_t i = 0; i < c.celsius.size(); ++i) {
      t.convert(celsius_to_register(c.celsius[i]), kTos, kThyst, c.queue, false, false);
      EXPECT_EQ(t.active(), c.active[i]) << "conversion " << i + 1;
    }
  }
}

TEST(ThermostatTest, PartsThatTripAtTosCountTosItselfAsAFault) {
  for (const bool trips : {false, true}) {
    Thermostat t;
    t.convert(kTos, kTos, kThyst, 1, false, trips);
    EXPECT_EQ(t.active(), trips);
  }
}

TEST(ThermostatTest, ThePinIsLowWhenActiveLowAndActiveOrActiveHighAndInactive) {
  EXPECT_FALSE(Thermostat::pulls_low(false, 0x00));
  EXPECT_TRUE(Thermostat::pulls_low(true, 0x00));
  EXPECT_TRUE(Thermostat::pulls_low(false, Thermostat::kActiveHigh));
  EXPECT_FALSE(Thermostat::pulls_low(true, Thermostat::kActiveHigh));
}

}  // namespace
}  // namespace sim
