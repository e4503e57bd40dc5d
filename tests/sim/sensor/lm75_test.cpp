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

// --- The relatives: resolution ----------------------------------------------------------------

// Waits for the conversion after the last access to complete.
void NextConversion(Master& m) {
  const Lm75& s = *m.board.sensor();
  m.wait_until(Lm75::conversion_time(s.powered_since(), s.conversions(m.now) + 1) + kAccess);
}

struct ResolutionCase {
  const Lm75Model* model;
  double celsius;
  uint8_t configuration;     // written after the first conversion
  Bytes at_power_on, after;  // the temperature register before the write, and after it
};

// A TMP75 gives 9 bits until its configuration asks for more, from the next conversion on; the
// LM75 and the LM75B keep theirs. Each rounds to its step, halves away from zero.
TEST(Lm75RelativesTest, ResolutionIsThePartsOwnOrWhatTheConfigurationSelects) {
  const ResolutionCase cases[] = {
      {&kLm75, 23.125, 0x60, {0x17, 0x00}, {0x17, 0x00}},
      {&kLm75b, 23.125, 0x60, {0x17, 0x20}, {0x17, 0x20}},
      {&kLm75b, -10.0625, 0x00, {0xF5, 0xE0}, {0xF5, 0xE0}},
      {&kTmp75, 23.125, 0x60, {0x17, 0x00}, {0x17, 0x20}},
      {&kTmp75, 23.125, 0x20, {0x17, 0x00}, {0x17, 0x40}},
      {&kTmp75, -10.0625, 0x60, {0xF6, 0x00}, {0xF5, 0xF0}},
      {&kTmp75, -10.0625, 0x40, {0xF6, 0x00}, {0xF5, 0xE0}},
      {&kTmp75, 125, 0x60, {0x7D, 0x00}, {0x7D, 0x00}},
  };
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model->name << " at " << c.celsius << " configured 0x"
                                    << std::hex << int{c.configuration});
    Master m(Constant(c.celsius), Fault::kNone, {Part(0x48, *c.model, c.celsius)});
    m.power(true);
    NextConversion(m);
    EXPECT_EQ(m.read(0x48, 2).bytes, c.at_power_on);
    ASSERT_TRUE(m.write(0x48, {0x01, c.configuration}));
    EXPECT_EQ(m.read(0x48, 1).bytes, Bytes{c.configuration}) << "read back as written";
    ASSERT_TRUE(m.write(0x48, {0x00}));
    EXPECT_EQ(m.read(0x48, 2).bytes, c.at_power_on) << "the last conversion keeps its own";
    NextConversion(m);
    EXPECT_EQ(m.read(0x48, 2).bytes, c.after);
    EXPECT_EQ(m.board.sensor()->resolution(),
              c.model->fixed_bits ? c.model->fixed_bits : 9 + (c.configuration >> 5));
  }
}

// The supply goes with the program: a TMP75 asked for 12 bits is back at 9 after power-on.
TEST(Lm75RelativesTest, APartPoweredUpAgainIsBackAtNineBits) {
  Master m(Constant(-10.0625), Fault::kNone, {Part(0x48, kTmp75, -10.0625)});
  m.power(true);
  ASSERT_TRUE(m.write(0x48, {0x01, 0x60}));
  ASSERT_TRUE(m.write(0x48, {0x00}));
  NextConversion(m);
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0xF5, 0xF0}));
  m.power(false);
  m.power(true);
  NextConversion(m);
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0xF6, 0x00}));
}

struct LimitCase {
  const Lm75Model* model;
  Bytes written, read;
};

TEST(Lm75RelativesTest, LimitsKeepThePartsLimitResolution) {
  const LimitCase cases[] = {
      {&kLm75, {0x50, 0xFF}, {0x50, 0x80}},
      {&kLm75b, {0x50, 0xFF}, {0x50, 0x80}},
      {&kTmp75, {0x50, 0xFF}, {0x50, 0xF0}},
      {&kTmp75, {0xE7, 0x1F}, {0xE7, 0x10}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.model->name);
    Master m(Constant(20), Fault::kNone, {Part(0x48, *c.model, 20)});
    m.power(true);
    for (uint8_t reg : {Lm75::kTos, Lm75::kThyst}) {
      ASSERT_TRUE(m.write(0x48, {reg, c.written[0], c.written[1]}));
      EXPECT_EQ(m.read(0x48, 2).bytes, c.read);
    }
  }
}

// --- Shutdown -----------------------------------------------------------------------------------

TEST(Lm75ShutdownTest, StopsConversionsAndKeepsTheLastResult) {
  TemperatureSource ramp;
  ASSERT_TRUE(parse_temperature("0:100:10", &ramp, nullptr));  // 10 °C a second
  Master m(ramp);
  m.power(true);
  m.wait_until(250 * kMillisecond);
  const Lm75& s = *m.board.sensor();
  ASSERT_EQ(s.conversions(m.now), 2u);
  ASSERT_TRUE(m.write(0x48, {0x01, 0x01}));
  const uint16_t held = s.temperature_register(m.now);
  EXPECT_EQ(held, 0x0200);  // 2 °C, from the conversion at 200 ms
  m.wait_until(2000 * kMillisecond);
  ASSERT_TRUE(m.write(0x48, {0x00}));
  EXPECT_EQ(m.read(0x48, 2).bytes, (Bytes{0x02, 0x00}));
  EXPECT_EQ(s.conversions(m.now), 2u);
  // The bus stays awake: the other registers are read and written as ever.
  ASSERT_TRUE(m.write(0x48, {0x03, 0x1E, 0x00}));
  EXPECT_EQ(s.tos(), 0x1E00);
  ASSERT_TRUE(m.write(0x48, {0x01, 0x00}));
  const Ticks woke = m.now - kAccess;
  m.wait_until(woke + 99 * kMillisecond);
  EXPECT_EQ(s.temperature_register(m.now), held);
  const Ticks first = Lm75::conversion_time(s.powered_since(), 1) - s.powered_since();
  m.wait_until(woke + first + 1);
  EXPECT_EQ(s.conversions(m.now), 3u);
  EXPECT_EQ(s.temperature_register(m.now), celsius_to_register(temperature_at(ramp, m.now - 1)));
}

// --- The thermostat on the bus
// ---------------------------------------------------------------------

struct TripCase {
  const Lm75Model* model;
  double celsius;
  bool active;
};

// TOS is 80 °C at power-on: the LM75 trips above it, the TMP75 at it, and the LM75B compares
// only the top nine bits of its temperature.
TEST(Lm75ThermostatTest, EachPartComparesAsItsDatasheetSays) {
  const TripCase cases[] = {
      {&kLm75, 80, false},    {&kLm75, 80.5, true},    {&kTmp75, 80, true},
      {&kTmp75, 79.9, false}, {&kLm75b, 80.25, false}, {&kLm75b, 80.5, true},
  };
  for (const TripCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model->name << " at " << c.celsius);
    Master m(Constant(c.celsius), Fault::kNone, {Part(0x48, *c.model, c.celsius)});
    m.power(true);
    if (c.model->fixed_bits == 0) {
      ASSERT_TRUE(m.write(0x48, {0x01, 0x60}));
    }
    NextConversion(m);
    NextConversion(m);
    const Lm75& s = *m.board.sensor();
    EXPECT_EQ(s.os_active(m.now), c.active);
    EXPECT_EQ(s.os_pulls_low(m.now), c.active) << "active low at power-on";
  }
}

struct QueueOnBusCase {
  const Lm75Model* model;
  uint8_t queue_bits;
  uint64_t conversions;  // until O.S. goes active
};

TEST(Lm75ThermostatTest, FaultQueueCountsThePartsNumberOfConversions) {
  const QueueOnBusCase cases[] = {
      {&kLm75, 0x00, 1},  {&kLm75, 0x08, 2},  {&kLm75, 0x10, 4},  {&kLm75, 0x18, 6},
      {&kTmp75, 0x10, 3}, {&kTmp75, 0x18, 4}, {&kLm75b, 0x18, 6},
  };
  for (const QueueOnBusCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model->name << " queue bits " << int{c.queue_bits});
    Master m(Constant(90), Fault::kNone, {Part(0x48, *c.model, 90)});
    m.power(true);
    ASSERT_TRUE(m.write(0x48, {0x01, c.queue_bits}));
    const Lm75& s = *m.board.sensor();
    EXPECT_FALSE(s.os_active(Lm75::conversion_time(s.powered_since(), c.conversions) - 1));
    EXPECT_TRUE(s.os_active(Lm75::conversion_time(s.powered_since(), c.conversions)));
  }
}

// Interrupt mode: a read of any register clears O.S., and so does shutdown; the next event is
// the fall below THYST.
TEST(Lm75ThermostatTest, InterruptModeIsClearedByAReadOrByShutdown) {
  TemperatureSource ramp;
  ASSERT_TRUE(parse_temperature("85:65:2", &ramp, nullptr));  // 10 °C a second, down
  Master m(ramp);
  m.power(true);
  ASSERT_TRUE(m.write(0x48, {0x01, 0x06}));  // interrupt mode, active high
  const Lm75& s = *m.board.sensor();
  NextConversion(m);
  EXPECT_TRUE(s.os_active(m.now));
  EXPECT_FALSE(s.os_pulls_low(m.now)) << "active high";
  m.read(0x48, 1);
  EXPECT_FALSE(s.os_active(m.now));
  EXPECT_TRUE(s.os_pulls_low(m.now));
  // Below 75 °C after 1 s: set again, then cleared by shutdown, which holds it so.
  m.wait_until(1150 * kMillisecond);
  EXPECT_TRUE(s.os_active(m.now));
  ASSERT_TRUE(m.write(0x48, {0x01, 0x07}));
  EXPECT_FALSE(s.os_active(m.now));
  m.wait_until(3000 * kMillisecond);
  EXPECT_FALSE(s.os_active(m.now));
}

// Comparator mode: reads leave O.S. alone; a limit written applies from the next conversion.
TEST(Lm75ThermostatTest, ComparatorModeFollowsWrittenLimits) {
  Master m(Constant(28));
  m.power(true);
  const Lm75& s = *m.board.sensor();
  NextConversion(m);
  ASSERT_TRUE(m.write(0x48, {0x03, 0x1B, 0x00}));  // TOS 27 °C
  ASSERT_TRUE(m.write(0x48, {0x02, 0x19, 0x80}));  // THYST 25.5 °C
  EXPECT_FALSE(s.os_active(m.now));
  NextConversion(m);
  EXPECT_TRUE(s.os_active(m.now));
  m.read(0x48, 2);
  EXPECT_TRUE(s.os_active(m.now));
  ASSERT_TRUE(m.write(0x48, {0x03, 0x1E, 0x00}));  // TOS 30 °C: still above THYST
  NextConversion(m);
  EXPECT_TRUE(s.os_active(m.now));
  ASSERT_TRUE(m.write(0x48, {0x02, 0x1C, 0x80}));  // THYST 28.5 °C
  NextConversion(m);
  EXPECT_FALSE(s.os_active(m.now));
  m.power(false);
  EXPECT_FALSE(s.os_pulls_low(m.now)) << "an unpowered part pulls nothing";
}

}  // namespace
}  // namespace sim
