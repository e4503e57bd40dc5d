// The LM75 on the sensor board: reads, writes, the supply, conversions.
#include "sim/sensor/lm75.h"

#include <gtest/gtest.h>

#include "sim/sensor/sensor_board.h"
#include "tests/sim/sensor/master_fixture.h"

namespace sim {
namespace {

using namespace test;

// --- Reading the sensor ------------------------------------------------------------------------

struct TemperatureCase {
  double celsius;
  uint8_t msb, lsb;
};

TEST(Lm75ReadTest, ReturnsTheTemperatureRegisterMostSignificantByteFirst) {
  const TemperatureCase cases[] = {
      {-0.5, 0xFF, 0x80}, {-10.5, 0xF5, 0x80}, {-25, 0xE7, 0x00}, {-55, 0xC9, 0x00},
      {125, 0x7D, 0x00},  {25.5, 0x19, 0x80},  {0, 0x00, 0x00},
  };
  for (const TemperatureCase& c : cases) {
    Master m(Constant(c.celsius));
    m.power(true);
    m.wait_until(150 * kMillisecond);
    const Master::Reading r = m.read(0x48, 2);
    SCOPED_TRACE(c.celsius);
    EXPECT_TRUE(r.acked);
    EXPECT_EQ(r.bytes, (Bytes{c.msb, c.lsb}));
    EXPECT_EQ(m.board.sensor()->interface(), Lm75::Interface::kIdle);
    EXPECT_TRUE(m.board.levels().sda);
  }
}

TEST(Lm75ReadTest, ReadsZeroUntilTheFirstConversionHasCompleted) {
  Master m(Constant(25.5));
  m.wait_until(3 * kMillisecond);
  m.power(true);
  m.wait_until(90 * kMillisecond);
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0x00, 0x00}));
  m.wait_until(110 * kMillisecond);
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0x19, 0x80}));
}

TEST(Lm75ReadTest, TakesBothTemperatureBytesAsOneSnapshot) {
  Master m(Constant(25.5));
  m.power(true);
  m.wait_until(50 * kMillisecond);
  m.start();
  ASSERT_TRUE(m.write_byte(0x91));
  EXPECT_EQ(m.read_byte(true), 0x00);
  // The first conversion completes here, between the two bytes.
  m.wait_until(150 * kMillisecond);
  EXPECT_EQ(m.read_byte(false), 0x00);
  m.stop();
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0x19, 0x80}));
}

struct PointerCase {
  uint8_t pointer;
  Bytes read;
};

// Each register's bytes, then 0xFF for every further byte the master acknowledges.
TEST(Lm75ReadTest, SendsTheSelectedRegisterThenFF) {
  const PointerCase cases[] = {
      {0, {0x19, 0x80, 0xFF, 0xFF}},
      {1, {0x00, 0xFF, 0xFF, 0xFF}},
      {2, {0x4B, 0x00, 0xFF, 0xFF}},
      {3, {0x50, 0x00, 0xFF, 0xFF}},
  };
  for (const PointerCase& c : cases) {
    Master m(Constant(25.5));
    m.power(true);
    m.wait_until(150 * kMillisecond);
    ASSERT_TRUE(m.write(0x48, {c.pointer}));
    SCOPED_TRACE(int{c.pointer});
    EXPECT_EQ(m.read(0x48, 4).bytes, c.read);
    EXPECT_EQ(m.board.sensor()->pointer(), c.pointer);
  }
}

TEST(Lm75ReadTest, PointerSetThenRepeatedStartReadsTheRegister) {
  Master m(Constant(25.5));
  m.power(true);
  m.wait_until(150 * kMillisecond);
  m.start();
  ASSERT_TRUE(m.write_byte(0x90));
  ASSERT_TRUE(m.write_byte(0x03));
  m.repeated_start();
  ASSERT_TRUE(m.write_byte(0x91));
  EXPECT_EQ(m.read_byte(true), 0x50);
  EXPECT_EQ(m.read_byte(false), 0x00);
  m.stop();
}

class Lm75WriteTest : public testing::Test {
 protected:
  void SetUp() override {
    m.power(true);
    m.wait_until(150 * kMillisecond);
  }
  Master m{Constant(25.5)};
};

TEST_F(Lm75WriteTest, KeepsThePointerAcrossTransactions) {
  ASSERT_TRUE(m.write(0x48, {0x01, 0x1A}));
  EXPECT_EQ(m.read(0x48, 1).bytes, Bytes{0x1A});
  EXPECT_EQ(m.read(0x48, 1).bytes, Bytes{0x1A});
  ASSERT_TRUE(m.write(0x48, {0x00}));
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0x19, 0x80}));
}

TEST_F(Lm75WriteTest, LimitRegistersKeepTheirNineSignificantBits) {
  ASSERT_TRUE(m.write(0x48, {0x03, 0x55, 0xFF}));
  ASSERT_TRUE(m.write(0x48, {0x02, 0xF0, 0x80, 0x12}));
  EXPECT_EQ(m.board.sensor()->tos(), 0x5580);
  EXPECT_EQ(m.board.sensor()->thyst(), 0xF080);
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0xF0, 0x80}));
  // The temperature register is read only.
  ASSERT_TRUE(m.write(0x48, {0x00, 0x12, 0x34}));
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0x19, 0x80}));
}

TEST_F(Lm75WriteTest, LosingTheSupplyForgetsEverything) {
  ASSERT_TRUE(m.write(0x48, {0x03, 0x55, 0x00}));
  ASSERT_TRUE(m.write(0x48, {0x01, 0x02}));
  m.power(false);
  EXPECT_FALSE(m.board.sensor()->powered());
  m.power(true);
  const Lm75& s = *m.board.sensor();
  EXPECT_EQ(s.pointer(), 0);
  EXPECT_EQ(s.configuration(), 0);
  EXPECT_EQ(s.tos(), Lm75::kTosAtPowerOn);
  EXPECT_EQ(s.thyst(), Lm75::kThystAtPowerOn);
  EXPECT_EQ(s.powered_since(), m.now - kAccess);
  // Conversions start over with the supply.
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0x00, 0x00}));
  m.wait_until(m.now + 101 * kMillisecond);
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0x19, 0x80}));
}

TEST_F(Lm75WriteTest, LosingTheSupplyReleasesSda) {
  m.start();
  for (int bit = 7; bit >= 0; --bit) {
    m.sda(((0x91 >> bit) & 1) != 0);
    m.scl(true);
    m.scl(false);
  }
  m.sda(true);
  ASSERT_FALSE(m.board.levels().sda) << "the sensor acknowledges its address";
  m.power(false);
  EXPECT_TRUE(m.board.levels().sda);
  EXPECT_FALSE(m.board.sensor()->pulls_sda_low());
}

TEST(Lm75ReadTest, MasterNackEndsTheTransmissionMidRegister) {
  Master m(Constant(-25));  // 0xE700: the second byte would start with a 0
  m.power(true);
  m.wait_until(150 * kMillisecond);
  m.start();
  ASSERT_TRUE(m.write_byte(0x91));
  EXPECT_EQ(m.read_byte(false), 0xE7);
  EXPECT_EQ(m.board.sensor()->interface(), Lm75::Interface::kNotAddressed);
  EXPECT_TRUE(m.board.levels().sda);
  m.stop();
  EXPECT_EQ(m.board.events().back().kind, I2cEvent::Kind::kStop);
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0xE7, 0x00}));
}

// A master that lets go of SDA only after raising SCL, as it would after holding SDA low
// through the acknowledge clock. Whenever the sensor's bit is 1 the release is a rising SDA
// with SCL high: a STOP. The sensor resets and lets go, and the master reads 1s from there on.
// Reading the control register back makes it worse: every read-modify-write of SCL while the
// sensor sends a 0 picks up the low SDA pin and writes it back, so the port holds SDA low into
// the next bit, and a STOP follows at the first 1 after a 0.
struct LateReleaseCase {
  double celsius;
  uint8_t first_byte;  // as the sensor sends it
  uint8_t read;        // as this master reads it
};

TEST(Lm75ReadTest, ReleasingSdaWithSclHighPutsAStopOnTheBus) {
  const LateReleaseCase cases[] = {
      {-25, 0xE7, 0xFF},
      {25, 0x19, 0x19},  // a first bit of 0 keeps SDA low: no edge while SCL is high
      {0, 0x00, 0x00},
  };
  for (const LateReleaseCase& c : cases) {
    Master m(Constant(c.celsius));
    m.power(true);
    m.wait_until(150 * kMillisecond);
    m.start();
    for (int bit = 7; bit >= 0; --bit) {
      m.sda(((0x91 >> bit) & 1) != 0);
      m.scl(true);
      m.scl(false);
    }
    m.sda(false);
    m.scl(true);
    m.sda(true);
    ASSERT_FALSE(m.read_sda()) << "ACK";
    m.sda(false);
    m.scl(false);
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      m.scl(true);
      m.sda(true);
      value = static_cast<uint8_t>(value << 1 | (m.read_sda() ? 1 : 0));
      m.scl(false);
    }
    SCOPED_TRACE(c.celsius);
    EXPECT_EQ(value, c.read);
    const std::vector<I2cEvent>& e = m.board.events();
    const bool stopped = e.back().kind == I2cEvent::Kind::kStop;
    EXPECT_EQ(stopped, c.read != c.first_byte);
    if (stopped) {
      EXPECT_EQ(m.board.sensor()->interface(), Lm75::Interface::kIdle);
      EXPECT_FALSE(m.board.sensor()->pulls_sda_low());
    }
  }
}

// --- Conversions -------------------------------------------------------------------------------

TEST(Lm75ConversionTest, ANewResultEveryHundredMillisecondsFromPowerOn) {
  TemperatureSource ramp;
  ASSERT_TRUE(parse_temperature("0:100:10", &ramp, nullptr));  // 10 °C a second
  Lm75 s(0x48, ramp);
  const Ticks on = 1000 * kMillisecond + 22;
  s.set_powered(true, on, true, true);
  const Ticks first = Lm75::conversion_time(on, 1);
  const Ticks tenth = Lm75::conversion_time(on, 10);
  // The first tick at or after 100 ms and 1 s.
  EXPECT_GE(ticks_to_ns(first - on), 100000000u);
  EXPECT_LT(ticks_to_ns(first - 1 - on), 100000000u);
  EXPECT_GE(ticks_to_ns(tenth - on), 1000000000u);
  EXPECT_LT(ticks_to_ns(tenth - 1 - on), 1000000000u);
  EXPECT_EQ(s.temperature_register(first - 1), 0x0000);
  EXPECT_EQ(s.conversions(first - 1), 0u);
  EXPECT_EQ(s.conversions(first), 1u);
  EXPECT_EQ(s.temperature_register(first), 0x0B00);  // 11 °C at 1.1 s
  EXPECT_EQ(s.temperature_register(Lm75::conversion_time(on, 2) - 1),
            s.temperature_register(first));
  EXPECT_EQ(s.conversions(tenth), 10u);
  EXPECT_EQ(s.temperature_register(tenth), 0x1400);  // 20 °C at 2 s
  s.set_powered(false, tenth, true, true);
  EXPECT_EQ(s.conversions(tenth), 0u);
  EXPECT_EQ(s.temperature_register(tenth), 0x0000);
}

}  // namespace
}  // namespace sim
