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

}  // namespace
}  // namespace sim
