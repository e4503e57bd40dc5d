// The bus monitor on the board and fed line by line.
#include "sim/sensor/i2c_decoder.h"

#include <gtest/gtest.h>

#include "sim/sensor/sensor_board.h"
#include "tests/sim/sensor/master_fixture.h"

namespace sim {
namespace {

using namespace test;

TEST(I2cMonitorTest, RecordsAReadTransaction) {
  using K = I2cEvent::Kind;
  Master m(Constant(25.5));
  m.power(true);
  m.wait_until(150 * kMillisecond);
  const Ticks started = m.now;
  m.read(0x48, 2);
  ExpectEvents(m.board.events(), {{K::kStart, 0, false},
                                  {K::kByte, 0x91, true},
                                  {K::kByte, 0x19, true},
                                  {K::kByte, 0x80, false},
                                  {K::kStop, 0, false}});
  // sda(false) is a read then a write: the START is at the write.
  EXPECT_EQ(m.board.events().front().time, started + kAccess);
  EXPECT_EQ(m.board.events().back().time, m.now - kAccess);
}

TEST(I2cMonitorTest, RecordsNothingWhileRecordingIsOff) {
  Master m(Constant(25.5));
  m.power(true);
  m.board.set_event_recording(false);
  m.read(0x48, 2);
  EXPECT_TRUE(m.board.events().empty());
  // Nor does a board that nobody asked: a run keeps no events.
  SensorBoard fresh(kBase, Constant(25.5), Fault::kNone);
  fresh.out(kData, 0x80, 0);
  fresh.out(kControl, 0x06, 14);
  fresh.out(kControl, 0x04, 28);
  EXPECT_TRUE(fresh.events().empty());
}

// Line sequences fed to the monitor alone: "S" START, "P" STOP, "0"/"1" a data bit (SDA set
// while SCL is low, then a clock pulse), "x" a clock pulse without touching SDA.
class LineScript {
 public:
  explicit LineScript(I2cDecoder* d) : d_(d) {}
  void run(const char* script) {
    for (const char* p = script; *p; ++p) {
      switch (*p) {
        case 'S':
          set(scl_, true);
          set(true, true);
          set(true, false);
          set(false, false);
          break;
        case 'P':
          set(scl_, false);
          set(true, false);
          set(true, true);
          break;
        case '0':
        case '1':
          set(false, *p == '1');
          set(true, sda_);
          set(false, sda_);
          break;
        case 'x':
          set(true, sda_);
          set(false, sda_);
          break;
      }
    }
  }

 private:
  void set(bool scl, bool sda) {
    if (scl == scl_ && sda == sda_) return;
    scl_ = scl;
    sda_ = sda;
    d_->step(++t_, scl, sda);
  }
  I2cDecoder* d_;
  bool scl_ = true, sda_ = true;
  Ticks t_ = 0;
};

struct ScriptCase {
  const char* script;
  std::vector<EventKinds> events;
};

TEST(I2cMonitorTest, StartAndStopEndAByteAtAnyBit) {
  using K = I2cEvent::Kind;
  const ScriptCase cases[] = {
      {"S100100010P", {{K::kStart, 0, false}, {K::kByte, 0x91, true}, {K::kStop, 0, false}}},
      {"S101P", {{K::kStart, 0, false}, {K::kStop, 0, false}}},
      {"S10110S010010000",
       {{K::kStart, 0, false}, {K::kRepeatedStart, 0, false}, {K::kByte, 0x48, true}}},
      {"S1010P S111111111",
       {{K::kStart, 0, false},
        {K::kStop, 0, false},
        {K::kStart, 0, false},
        {K::kByte, 0xFF, false}}},
      {"10101010xS", {{K::kStart, 0, false}}},
  };
  for (const ScriptCase& c : cases) {
    I2cDecoder d(true, true);
    d.set_recording(true);
    LineScript(&d).run(c.script);
    SCOPED_TRACE(c.script);
    ExpectEvents(d.events(), c.events);
  }
}

}  // namespace
}  // namespace sim
