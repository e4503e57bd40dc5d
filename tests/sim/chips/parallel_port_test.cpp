// The parallel port's registers as the adapter loads them.
#include "sim/chips/parallel_port.h"

#include <gtest/gtest.h>

#include "sim/sensor/sensor_board.h"
#include "tests/sim/sensor/master_fixture.h"

namespace sim {
namespace {

using namespace test;

struct ControlCase {
  uint8_t written;
  uint8_t read_back;
  bool scl, sda;
};

TEST(ParallelPortTest, ControlReadsPinLevelsThroughTheInversions) {
  const ControlCase cases[] = {
      {0x00, 0xC0, true, true},   // nInit low: bit 2 reads 0 as the pin is low
      {0x01, 0xC1, false, true},  // nStrobe: bit set pulls SCL low
      {0x02, 0xC2, true, false},  // nAutoFd: bit set pulls SDA low
      {0x04, 0xC4, true, true},   // nInit is not inverted
      {0x08, 0xC8, true, true},   // nSelectIn
      {0x0F, 0xCF, false, false}, {0x10, 0xD0, true, true},  // IRQ enable reads back as written
      {0x20, 0xE0, true, true},  // data lines as inputs, read back as written
      {0xC0, 0xC0, true, true},  // bits 6 and 7 read 1 whatever is written
  };
  for (const ControlCase& c : cases) {
    SensorBoard board(kBase, Constant(20), Fault::kNone);
    board.out(kControl, c.written, 0);
    SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int{c.written});
    EXPECT_EQ(board.in(kControl, 0), c.read_back);
    EXPECT_EQ(board.levels().scl, c.scl);
    EXPECT_EQ(board.levels().sda, c.sda);
  }
}

TEST(ParallelPortTest, ControlReadsTheLatchNotALineHeldLowByAnotherDriver) {
  // A read-modify-write of SCL must not take over the level that someone else pulls.
  SensorBoard board(kBase, Constant(20), Fault::kSclStuckLow);
  board.out(kControl, 0x04, 0);
  EXPECT_EQ(board.in(kControl, 0), 0xC4);
  EXPECT_FALSE(board.levels().scl);
}

TEST(ParallelPortTest, StatusBitSixFollowsSdaAndUnwiredInputsFloatHigh) {
  SensorBoard board(kBase, Constant(20), Fault::kNone);
  board.out(kControl, 0x04, 0);
  // nBusy floats high and reads 0 through its inversion; PaperOut, Select, nError and
  // bits 0-2 read 1.
  EXPECT_EQ(board.in(kStatus, 0), 0x7F);
  board.out(kControl, 0x06, 0);
  EXPECT_EQ(board.in(kStatus, 0), 0x3F);
  board.out(kControl, 0x05, 0);
  EXPECT_EQ(board.in(kStatus, 0), 0x7F);
}

struct DataCase {
  uint8_t data, control;
  uint8_t read_back;
  bool vcc;
};

TEST(ParallelPortTest, SupplyFollowsD7OnlyWhileTheDataLinesAreDriven) {
  const DataCase cases[] = {
      {0x80, 0x04, 0x80, true},  {0xFF, 0x04, 0xFF, true},  {0x7F, 0x04, 0x7F, false},
      {0x00, 0x04, 0x00, false}, {0x80, 0x24, 0xFF, false}, {0x00, 0x24, 0xFF, false},
  };
  for (const DataCase& c : cases) {
    SensorBoard board(kBase, Constant(20), Fault::kNone);
    board.out(kData, c.data, 0);
    board.out(kControl, c.control, 0);
    SCOPED_TRACE(testing::Message()
                 << std::hex << "data 0x" << int{c.data} << " control 0x" << int{c.control});
    EXPECT_EQ(board.in(kData, 0), c.read_back);
    EXPECT_EQ(board.levels().vcc, c.vcc);
    EXPECT_EQ(board.sensor()->powered(), c.vcc);
  }
}

}  // namespace
}  // namespace sim
