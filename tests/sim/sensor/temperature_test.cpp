// The sensor die's temperature source.
#include "sim/sensor/temperature.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/sim/sensor/master_fixture.h"

namespace sim {
namespace {

using namespace test;

struct ParseCase {
  const char* text;
  TemperatureSource::Kind kind;
  double from, to, seconds;
};

TEST(TemperatureTest, ParsesConstantsAndRamps) {
  using K = TemperatureSource::Kind;
  const ParseCase cases[] = {
      {"23.5", K::kConstant, 23.5, 23.5, 0},  {"-10.5", K::kConstant, -10.5, -10.5, 0},
      {"+4", K::kConstant, 4, 4, 0},          {"20:30:60", K::kRamp, 20, 30, 60},
      {"-5.5:0:0.5", K::kRamp, -5.5, 0, 0.5}, {"1:2:0", K::kRamp, 1, 2, 0},
  };
  for (const ParseCase& c : cases) {
    TemperatureSource t;
    std::string why;
    ASSERT_TRUE(parse_temperature(c.text, &t, &why)) << c.text << ": " << why;
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(t.from, c.from) << c.text;
    EXPECT_EQ(t.to, c.to) << c.text;
    EXPECT_EQ(t.seconds, c.seconds) << c.text;
  }
  for (const char* bad : {"", "abc", "23.5C", "1e2", "nan", "inf", "20:30", "20:30:-1", "20::5",
                          "1:2:3:4", "+-3", "--3", " 23"}) {
    TemperatureSource t = Constant(7);
    std::string why;
    EXPECT_FALSE(parse_temperature(bad, &t, &why)) << '"' << bad << '"';
    EXPECT_FALSE(why.empty()) << bad;
    EXPECT_EQ(t.to, 7) << bad;
  }
}

TEST(TemperatureTest, ParsesRawRegisters) {
  const struct {
    const char* text;
    uint16_t raw;
  } cases[] = {{"0x8000", 0x8000}, {"7F80", 0x7F80}, {"0XfF80", 0xFF80}, {"1", 0x0001}};
  for (const auto& c : cases) {
    TemperatureSource t;
    std::string why;
    ASSERT_TRUE(parse_register(c.text, &t, &why)) << c.text;
    EXPECT_EQ(t.kind, TemperatureSource::Kind::kRaw);
    EXPECT_EQ(t.raw, c.raw) << c.text;
    EXPECT_EQ(register_at(t, 12345), c.raw) << c.text;
  }
  for (const char* bad : {"", "0x", "10000", "0x1G", "-1", "x80"}) {
    TemperatureSource t;
    std::string why;
    EXPECT_FALSE(parse_register(bad, &t, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

struct QuantiseCase {
  double celsius;
  uint16_t reg;
};

TEST(TemperatureTest, ConversionRoundsToHalfDegreesWithinThePartsRange) {
  const QuantiseCase cases[] = {
      {23.2, 0x1700},  {23.3, 0x1780},  {23.25, 0x1780}, {-0.2, 0x0000}, {-0.3, 0xFF80},
      {-0.25, 0xFF80}, {124.9, 0x7D00}, {130, 0x7D00},   {-60, 0xC900},  {-54.7, 0xC980},
  };
  for (const QuantiseCase& c : cases) {
    EXPECT_EQ(celsius_to_register(c.celsius), c.reg) << c.celsius;
    EXPECT_EQ(register_at(Constant(c.celsius), 0), c.reg) << c.celsius;
  }
}

struct ResolutionCase {
  double celsius;
  int bits;
  uint16_t reg;
};

// Each resolution rounds to its own step, halves away from zero, left-justified, and reads
// back as the step it holds.
TEST(TemperatureTest, ConversionRoundsToTheStepOfEachResolution) {
  const ResolutionCase cases[] = {
      {23.125, 9, 0x1700},    {23.125, 10, 0x1740},   {23.125, 11, 0x1720},
      {23.125, 12, 0x1720},   {23.1, 12, 0x1720},     {-10.0625, 12, 0xF5F0},
      {-10.0625, 11, 0xF5E0}, {-10.0625, 10, 0xF600}, {-0.03125, 12, 0xFFF0},
      {0.03, 12, 0x0000},     {0.125, 10, 0x0040},    {125, 12, 0x7D00},
      {-55, 11, 0xC900},      {126, 12, 0x7D00},
  };
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.celsius << " at " << c.bits << " bits");
    EXPECT_EQ(celsius_to_register(c.celsius, c.bits), c.reg);
    EXPECT_EQ(register_at(Constant(c.celsius), 0, c.bits), c.reg);
    const double step = 1.0 / (1 << (c.bits - 8));
    EXPECT_NEAR(register_to_celsius(c.reg, c.bits), std::min(c.celsius, 125.0), step / 2 + 1e-9);
    EXPECT_EQ(celsius_to_register(register_to_celsius(c.reg, c.bits), c.bits), c.reg);
  }
  // Bits below the resolution are no part of the value.
  EXPECT_EQ(register_to_celsius(0x172F, 11), 23.125);
  EXPECT_EQ(register_to_celsius(0x19FF, 9), 25.5);
}

TEST(TemperatureTest, RampRunsFromTickZeroThenHolds) {
  TemperatureSource ramp;
  ASSERT_TRUE(parse_temperature("10:20:10", &ramp, nullptr));
  const Ticks second = ns_to_ticks(1000000000);
  EXPECT_DOUBLE_EQ(temperature_at(ramp, 0), 10);
  EXPECT_NEAR(temperature_at(ramp, 5 * second), 15, 1e-6);
  EXPECT_LT(temperature_at(ramp, ns_to_ticks(10000000000) - 1), 20);
  EXPECT_DOUBLE_EQ(temperature_at(ramp, ns_to_ticks(10000000000) + 1), 20);
  EXPECT_DOUBLE_EQ(temperature_at(ramp, 100 * second), 20);
}

TEST(TemperatureTest, DriftWandersByHalfDegreesAroundRoomTemperature) {
  const TemperatureSource drift;
  const Ticks second = 315000000 / 22;
  int steps = 0;
  uint16_t last = register_at(drift, 0);
  for (Ticks t = 0; t < 600 * second; t += second) {
    const double c = temperature_at(drift, t);
    EXPECT_GT(c, 20.0);
    EXPECT_LT(c, 24.0);
    const uint16_t r = register_at(drift, t);
    if (r != last) ++steps;
    last = r;
  }
  EXPECT_GT(steps, 4);
}

}  // namespace
}  // namespace sim
