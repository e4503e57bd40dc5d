#include "sim/bios/time_of_day.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sim {
namespace {

constexpr Ticks kTick = kTicksPerBiosTick;

int hundredths_of(const TimeOfDay::Reading& r) {
  return ((r.hours * 60 + r.minutes) * 60 + r.seconds) * 100 + r.hundredths;
}

struct Expect {
  int hours, minutes, seconds, hundredths;
};

void expect_reading(const TimeOfDay::Reading& r, const Expect& e, const std::string& where) {
  EXPECT_EQ(r.hours, e.hours) << where;
  EXPECT_EQ(r.minutes, e.minutes) << where;
  EXPECT_EQ(r.seconds, e.seconds) << where;
  EXPECT_EQ(r.hundredths, e.hundredths) << where;
}

TEST(TimeOfDayTest, ReadsCountsTheWayDosDoes) {
  const struct {
    uint32_t count;
    Expect time;
  } cases[] = {
      {0, {0, 0, 0, 0}},        {1, {0, 0, 0, 5}},
      {2, {0, 0, 0, 10}},       {18, {0, 0, 0, 98}},
      {19, {0, 0, 1, 4}},       {1092, {0, 0, 59, 97}},
      {65543, {0, 59, 59, 98}}, {65544, {1, 0, 0, 3}},
      {786521, {12, 0, 0, 5}},  {TimeOfDay::kTicksPerDay - 1, {23, 59, 59, 94}},
  };
  for (const auto& c : cases) {
    expect_reading(TimeOfDay::reading_of(c.count), c.time, "count " + std::to_string(c.count));
  }
}

TEST(TimeOfDayTest, SetPicksTheFirstCountNotEarlierThanTheTime) {
  const struct {
    Expect set;
    uint32_t count;
    Expect reads;
  } cases[] = {
      {{0, 0, 0, 0}, 0, {0, 0, 0, 0}},
      {{0, 0, 0, 1}, 1, {0, 0, 0, 5}},
      {{0, 0, 1, 0}, 19, {0, 0, 1, 4}},
      {{12, 0, 0, 0}, 786521, {12, 0, 0, 5}},
      {{23, 59, 59, 0}, 1573022, {23, 59, 59, 0}},
      {{23, 59, 59, 94}, TimeOfDay::kTicksPerDay - 1, {23, 59, 59, 94}},
      // Later than the last count of the day: midnight is the next count.
      {{23, 59, 59, 95}, 0, {0, 0, 0, 0}},
      {{23, 59, 59, 99}, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    TimeOfDay tod;
    Ticks now = 1000 * kTick + 123;
    tod.set(static_cast<uint8_t>(c.set.hours), static_cast<uint8_t>(c.set.minutes),
            static_cast<uint8_t>(c.set.seconds), static_cast<uint8_t>(c.set.hundredths), now);
    std::string where = "set " + std::to_string(c.set.hours) + ":" + std::to_string(c.set.minutes) +
                        ":" + std::to_string(c.set.seconds) + "." +
                        std::to_string(c.set.hundredths);
    EXPECT_EQ(tod.bios_ticks(now), c.count) << where;
    expect_reading(tod.read(now), c.reads, where);
  }
}

TEST(TimeOfDayTest, StartsAtMidnight) {
  TimeOfDay tod;
  EXPECT_EQ(tod.bios_ticks(0), 0u);
  EXPECT_EQ(tod.bios_ticks(kTick - 1), 0u);
  EXPECT_EQ(tod.bios_ticks(kTick), 1u);
  expect_reading(tod.read(10 * kTick), {0, 0, 0, 54}, "10 ticks");
}

TEST(TimeOfDayTest, ReadingsAdvanceInStepsOfFiveOrSixHundredths) {
  TimeOfDay tod;
  tod.set(12, 0, 0, 0, 0);
  constexpr int kNoon = 12 * 60 * 60 * 100;
  const int expected[] = {5, 10, 16, 21, 27, 32, 38, 43, 49, 54, 60};
  for (int k = 0; k <= 10; ++k) {
    EXPECT_EQ(hundredths_of(tod.read(k * kTick)) - kNoon, expected[k]) << k << " ticks";
  }
  int previous = hundredths_of(tod.read(0));
  for (int k = 1; k <= 1000; ++k) {
    int now = hundredths_of(tod.read(k * kTick));
    ASSERT_TRUE(now - previous == 5 || now - previous == 6) << k << " ticks";
    previous = now;
  }
  // 91 ticks are 4.998 s.
  expect_reading(tod.read(91 * kTick), {12, 0, 5, 5}, "91 ticks");
}

// The count goes up when timer 0 interrupts, at whole BIOS ticks from power-on, not a whole tick
// after the time was set.
TEST(TimeOfDayTest, CountsTheTimerInterruptsAfterTheSet) {
  TimeOfDay tod;
  Ticks set_at = 10 * kTick + kTick / 2;
  tod.set(1, 0, 0, 0, set_at);
  uint32_t count = tod.bios_ticks(set_at);
  EXPECT_EQ(tod.bios_ticks(11 * kTick - 1), count);
  EXPECT_EQ(tod.bios_ticks(11 * kTick), count + 1);
  EXPECT_EQ(tod.bios_ticks(12 * kTick - 1), count + 1);
  EXPECT_EQ(tod.bios_ticks(12 * kTick), count + 2);
  EXPECT_EQ(tod.bios_ticks(set_at - 1), count) << "a time before the set";
}

TEST(TimeOfDayTest, WrapsAtMidnight) {
  TimeOfDay tod;
  Ticks start = 5 * kTick;
  tod.set(23, 59, 59, 0, start);
  EXPECT_EQ(tod.midnights(start), 0u);
  expect_reading(tod.read(start + 17 * kTick), {23, 59, 59, 94}, "17 ticks on");
  EXPECT_EQ(tod.midnights(start + 17 * kTick), 0u);
  expect_reading(tod.read(start + 18 * kTick), {0, 0, 0, 0}, "18 ticks on");
  EXPECT_EQ(tod.midnights(start + 18 * kTick), 1u);
  // A little over a second after 23:59:59.00.
  expect_reading(tod.read(start + ns_to_ticks(1'100'000'000)), {0, 0, 0, 10}, "1.1 s on");

  Ticks three_days_on = start + 3 * uint64_t{TimeOfDay::kTicksPerDay} * kTick;
  EXPECT_EQ(tod.bios_ticks(three_days_on), 1573022u);
  EXPECT_EQ(tod.midnights(three_days_on), 3u);
}

TEST(TimeOfDayTest, RefusesTimesThatDoNotExist) {
  TimeOfDay tod;
  EXPECT_THROW(tod.set(24, 0, 0, 0, 0), std::invalid_argument);
  EXPECT_THROW(tod.set(0, 60, 0, 0, 0), std::invalid_argument);
  EXPECT_THROW(tod.set(0, 0, 60, 0, 0), std::invalid_argument);
  EXPECT_THROW(tod.set(0, 0, 0, 100, 0), std::invalid_argument);
  EXPECT_NO_THROW(tod.set(23, 59, 59, 99, 0));
}

}  // namespace
}  // namespace sim
