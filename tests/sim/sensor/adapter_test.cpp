// The adapter's faults by name.
#include "sim/sensor/adapter.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(AdapterTest, ParsesFaultNames) {
  const struct {
    const char* text;
    Fault fault;
  } cases[] = {
      {"none", Fault::kNone},
      {"no-sensor", Fault::kNoSensor},
      {"wrong-address", Fault::kWrongAddress},
      {"sda-stuck-low", Fault::kSdaStuckLow},
      {"scl-stuck-low", Fault::kSclStuckLow},
  };
  for (const auto& c : cases) {
    Fault f = static_cast<Fault>(-1);
    std::string why;
    EXPECT_TRUE(parse_fault(c.text, &f, &why)) << c.text;
    EXPECT_EQ(f, c.fault) << c.text;
  }
  Fault f = Fault::kSclStuckLow;
  std::string why;
  EXPECT_FALSE(parse_fault("sda-stuck-high", &f, &why));
  EXPECT_EQ(why, "expected none, no-sensor, wrong-address, sda-stuck-low or scl-stuck-low");
  EXPECT_EQ(f, Fault::kSclStuckLow);
  for (const auto& c : cases) EXPECT_STREQ(fault_name(c.fault), c.text);
}

}  // namespace
}  // namespace sim
