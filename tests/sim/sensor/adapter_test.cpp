// The adapter's faults by name, and its wiring as the port's register bits.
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

// Each register bit the host side drives a line with moves that line, and that line alone, on
// the port and adapter models; the bit it reads SDA back from shows the line's level.
TEST(AdapterTest, RegisterBitsDriveAndReadTheirLines) {
  const struct {
    const char* name;
    RegisterBit bit;
    LineLevels released, driven_low;  // the lines with the bit's pin high, and low
  } cases[] = {
      {"SCL", kSclOut, {true, true, true}, {false, true, true}},
      {"SDA", kSdaOut, {true, true, true}, {true, false, true}},
      {"supply", kSupplyOut, {true, true, true}, {true, true, false}},
  };
  const Adapter adapter(Fault::kNone);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool high : {true, false}) {
      ParallelPort port;
      // Supply on, both lines released; then the one bit set for its pin's level.
      port.write(ParallelPort::kDataRegister, 0x80);
      port.write(ParallelPort::kControlRegister, 0x00);
      const uint8_t others = port.read(c.bit.reg, kAllPinsHigh);
      const uint8_t value =
          c.bit.pin_high(others) == high ? others : static_cast<uint8_t>(others ^ c.bit.mask);
      port.write(c.bit.reg, value);
      EXPECT_EQ(adapter.levels(port, 0), high ? c.released : c.driven_low);
      const uint8_t status = port.read(ParallelPort::kStatusRegister, adapter.pin_levels(port, 0));
      EXPECT_EQ(kSdaIn.pin_high(status), adapter.levels(port, 0).sda);
    }
  }
  // The sensor pulling SDA low shows on the status bit too.
  ParallelPort port;
  port.write(ParallelPort::kDataRegister, 0x80);
  port.write(ParallelPort::kControlRegister, 0x00);
  const uint8_t status =
      port.read(ParallelPort::kStatusRegister, adapter.pin_levels(port, line_bit(Line::kSda)));
  EXPECT_FALSE(kSdaIn.pin_high(status));
}

}  // namespace
}  // namespace sim
