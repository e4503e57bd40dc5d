#include "tests/sim/sensor/master_fixture.h"

#include <gtest/gtest.h>

namespace test {

TemperatureSource Constant(double celsius) {
  TemperatureSource t;
  t.kind = TemperatureSource::Kind::kConstant;
  t.from = t.to = celsius;
  return t;
}

sim::FittedSensor Part(uint8_t address, const sim::Lm75Model& model, double celsius) {
  sim::FittedSensor fitted;
  fitted.address = address;
  fitted.model = &model;
  fitted.temperature = Constant(celsius);
  return fitted;
}

void ExpectEvents(const std::vector<I2cEvent>& got, const std::vector<EventKinds>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, want[i].kind);
    if (want[i].kind != I2cEvent::Kind::kByte) continue;
    EXPECT_EQ(got[i].value, want[i].value);
    EXPECT_EQ(got[i].acknowledged, want[i].acknowledged);
  }
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1].time, got[i].time);
}

}  // namespace test
