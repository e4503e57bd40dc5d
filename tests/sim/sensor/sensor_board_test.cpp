// The board: faults, and how one write moves the lines.
#include "sim/sensor/sensor_board.h"

#include <gtest/gtest.h>

#include "tests/sim/sensor/master_fixture.h"

namespace sim {
namespace {

using namespace test;

// --- Faults ------------------------------------------------------------------------------------

struct FaultCase {
  Fault fault;
  uint8_t address;
  bool acked;
  Bytes read;
  size_t events;
};

TEST(SensorBoardTest, Faults) {
  const FaultCase cases[] = {
      {Fault::kNone, 0x48, true, {0x19, 0x80}, 5},
      {Fault::kNoSensor, 0x48, false, {0xFF, 0xFF}, 5},
      {Fault::kWrongAddress, 0x48, false, {0xFF, 0xFF}, 5},
      {Fault::kWrongAddress, 0x4F, true, {0x19, 0x80}, 5},
      // SDA never moves: no START; the master takes the low line for an ACK and zeros.
      {Fault::kSdaStuckLow, 0x48, true, {0x00, 0x00}, 0},
      // SCL never rises: no START, no clock; nobody answers.
      {Fault::kSclStuckLow, 0x48, false, {0xFF, 0xFF}, 0},
  };
  for (const FaultCase& c : cases) {
    Master m(Constant(25.5), c.fault);
    m.power(true);
    m.wait_until(150 * kMillisecond);
    const Master::Reading r = m.read(c.address, 2);
    SCOPED_TRACE(testing::Message()
                 << fault_name(c.fault) << " at 0x" << std::hex << int{c.address});
    EXPECT_EQ(r.acked, c.acked);
    EXPECT_EQ(r.bytes, c.read);
    EXPECT_EQ(m.board.events().size(), c.events);
    EXPECT_EQ(m.board.sensor() == nullptr, c.fault == Fault::kNoSensor);
  }
}

// One write that moves both lines is taken as SDA changing while SCL is low.
TEST(SensorBoardTest, OneWriteMovingBothLinesMakesNoStartOrStop) {
  using K = I2cEvent::Kind;
  Master m(Constant(25.5));
  m.power(true);
  m.out(kControl, 0x07);
  EXPECT_TRUE(m.board.events().empty());
  EXPECT_EQ(m.board.sensor()->interface(), Lm75::Interface::kIdle);
  m.out(kControl, 0x04);
  m.out(kControl, 0x06);
  m.out(kControl, 0x07);
  m.out(kControl, 0x04);
  ExpectEvents(m.board.events(), {{K::kStart, 0, false}});
  EXPECT_EQ(m.board.sensor()->interface(), Lm75::Interface::kAddress);
}

// The supply comes up after the lines have moved: a part that is just powering up sees no edge.
TEST(SensorBoardTest, SensorPoweredByAWriteSeesNoEdgeOfThatWrite) {
  Master m(Constant(25.5));
  m.out(kData, 0x80);
  m.out(kControl, 0x24);
  ASSERT_FALSE(m.board.sensor()->powered());
  m.out(kControl, 0x06);  // drives D7 and pulls SDA low with SCL high
  EXPECT_TRUE(m.board.sensor()->powered());
  EXPECT_EQ(m.board.events().size(), 1u);
  EXPECT_EQ(m.board.sensor()->interface(), Lm75::Interface::kIdle);
}

// --- Several sensors ----------------------------------------------------------------------------

struct BusCase {
  uint8_t address;
  bool acked;
  Bytes read;
};

void ExpectAnswers(Master& m, const std::vector<BusCase>& cases) {
  for (const BusCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << int{c.address});
    const Master::Reading r = m.read(c.address, 2);
    EXPECT_EQ(r.acked, c.acked);
    EXPECT_EQ(r.bytes, c.read);
  }
}

TEST(SensorBoardTest, EverySensorAnswersAtItsOwnAddressOnTheSameLines) {
  Master m(Constant(25.5), Fault::kNone,
           {Part(0x49, kLm75b, 23.125), Part(0x4C, kTmp75, -10.0625), Part(0x4F, kLm75, -55)});
  m.power(true);
  m.wait_until(150 * kMillisecond);
  ExpectAnswers(m, {{0x48, true, {0x19, 0x80}},
                    {0x49, true, {0x17, 0x20}},
                    {0x4A, false, {0xFF, 0xFF}},
                    {0x4C, true, {0xF6, 0x00}},
                    {0x4F, true, {0xC9, 0x00}}});
  ASSERT_EQ(m.board.sensors().size(), 4u);
  EXPECT_EQ(m.board.sensors()[0], m.board.sensor());
  EXPECT_EQ(&m.board.sensor_at(0x4C)->model(), &kTmp75);
  // A write to one leaves the others as they were.
  ASSERT_TRUE(m.write(0x4C, {0x01, 0x60}));
  EXPECT_EQ(m.board.sensor_at(0x49)->pointer(), 0);
  EXPECT_EQ(m.board.sensor_at(0x48)->configuration(), 0);
}

struct LayoutCase {
  const char* what;
  Fault fault;
  std::vector<FittedSensor> more;
  std::vector<BusCase> answers;
  size_t sensors;
  bool first;  // there is a sensor meant for 0x48
};

TEST(SensorBoardTest, TheFaultsAndAReplacementConcernTheSensorAt0x48) {
  const LayoutCase cases[] = {
      {"a part given for 0x48 replaces the LM75",
       Fault::kNone,
       {Part(0x48, kLm75b, 23.125)},
       {{0x48, true, {0x17, 0x20}}},
       1,
       true},
      {"wrong-address moves only the sensor at 0x48",
       Fault::kWrongAddress,
       {Part(0x49, kLm75, 20)},
       {{0x48, false, {0xFF, 0xFF}}, {0x49, true, {0x14, 0x00}}, {0x4F, true, {0x19, 0x80}}},
       2,
       true},
      {"no-sensor leaves the others",
       Fault::kNoSensor,
       {Part(0x49, kLm75, 20)},
       {{0x48, false, {0xFF, 0xFF}}, {0x49, true, {0x14, 0x00}}},
       1,
       false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    Master m(Constant(25.5), c.fault, c.more);
    m.power(true);
    m.wait_until(150 * kMillisecond);
    ExpectAnswers(m, c.answers);
    EXPECT_EQ(m.board.sensors().size(), c.sensors);
    EXPECT_EQ(m.board.sensor() != nullptr, c.first);
  }
}

// A sensor whose lines are cut does not answer, and afterwards waits for the next START; the
// others go on answering.
TEST(SensorBoardTest, ASensorWithItsLinesCutStopsAnsweringForThatSpan) {
  FittedSensor cut = Part(0x49, kLm75b, 23.125);
  cut.cut = {{200 * kMillisecond, 400 * kMillisecond}};
  Master m(Constant(25.5), Fault::kNone, {cut});
  m.power(true);
  m.wait_until(150 * kMillisecond);
  ExpectAnswers(m, {{0x49, true, {0x17, 0x20}}});
  m.wait_until(250 * kMillisecond);
  ExpectAnswers(m, {{0x49, false, {0xFF, 0xFF}}, {0x48, true, {0x19, 0x80}}});
  // Addressed just before the cut ends: it was not listening when the address went by.
  m.wait_until(400 * kMillisecond - 8 * kAccess);
  m.start();
  m.wait_until(400 * kMillisecond);
  EXPECT_FALSE(m.write_byte(0x93));
  m.stop();
  ExpectAnswers(m, {{0x49, true, {0x17, 0x20}}});
}

TEST(SensorBoardTest, ACutWhileTheSensorHoldsSdaLowLetsTheLineGo) {
  FittedSensor cut = Part(0x49, kLm75, 20);
  cut.cut = {{200 * kMillisecond, 400 * kMillisecond}};
  Master m(Constant(25.5), Fault::kNone, {cut});
  m.power(true);
  m.wait_until(150 * kMillisecond);
  m.start();
  ASSERT_TRUE(m.write_byte(0x93));
  EXPECT_EQ(m.read_byte(true), 0x14);
  m.sda(true);
  m.scl(true);
  ASSERT_FALSE(m.read_sda()) << "bit 7 of 0x00 holds SDA low";
  m.wait_until(200 * kMillisecond);
  EXPECT_TRUE(m.read_sda());
  EXPECT_TRUE(m.board.levels().sda);
  EXPECT_EQ(m.board.events().back().kind, I2cEvent::Kind::kStop)
      << "SDA rising with SCL high is a STOP to everyone else";
}

}  // namespace
}  // namespace sim
