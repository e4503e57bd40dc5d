#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/i2c_decoder.h"
#include "sim/lm75.h"
#include "sim/sensor_board.h"
#include "sim/temperature.h"
#include "sim/vcd_trace.h"

namespace sim {
namespace {

constexpr uint16_t kBase = 0x378;
constexpr uint16_t kData = kBase, kStatus = kBase + 1, kControl = kBase + 2;
constexpr Ticks kAccess = 14;
constexpr Ticks kMillisecond = 315000 / 22;  // 14318, a little short of 1 ms

TemperatureSpec Constant(double celsius) {
  TemperatureSpec t;
  t.kind = TemperatureSpec::Kind::kConstant;
  t.from = t.to = celsius;
  return t;
}

// A master that drives the adapter the way the DOS program does: every line change is a read
// of the control register, one bit set or cleared, and a write back; SDA is read from status
// bit 6. Every access takes a bus cycle of virtual time.
class Master {
 public:
  explicit Master(const TemperatureSpec& t = Constant(25.5), Fault fault = Fault::kNone)
      : board(kBase, t, fault) {}

  uint8_t in(uint16_t port) {
    const uint8_t v = board.in(port, now);
    now += kAccess;
    return v;
  }
  void out(uint16_t port, uint8_t value) {
    board.out(port, value, now);
    now += kAccess;
  }
  void wait_until(Ticks t) {
    if (t > now) now = t;
  }

  // Control bits 0 (SCL) and 1 (SDA) pull their pins low when set.
  void control_bit(uint8_t mask, bool set) {
    const uint8_t c = in(kControl);
    out(kControl, set ? static_cast<uint8_t>(c | mask) : static_cast<uint8_t>(c & ~mask));
  }
  void scl(bool level) { control_bit(0x01, !level); }
  void sda(bool level) { control_bit(0x02, !level); }
  bool read_sda() { return (in(kStatus)&0x40) != 0; }
  void power(bool on) { out(kData, on ? 0x80 : 0x00); }

  void start() {
    sda(false);
    scl(false);
  }
  void repeated_start() {
    sda(true);
    scl(true);
    start();
  }
  void stop() {
    sda(false);
    scl(true);
    sda(true);
  }
  bool write_byte(uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
      sda(((value >> bit) & 1) != 0);
      scl(true);
      scl(false);
    }
    sda(true);
    scl(true);
    const bool acked = !read_sda();
    scl(false);
    return acked;
  }
  // SDA is released while SCL is low before every bit.
  uint8_t read_byte(bool ack) {
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      sda(true);
      scl(true);
      value = static_cast<uint8_t>(value << 1 | (read_sda() ? 1 : 0));
      scl(false);
    }
    sda(!ack);
    scl(true);
    scl(false);
    return value;
  }

  struct Reading {
    bool acked;
    std::vector<uint8_t> bytes;
  };
  // START, address with R, `count` bytes (ACK on all but the last), STOP. The bytes are read
  // whether or not the address was acknowledged, as the program does.
  Reading read(uint8_t address, int count) {
    start();
    Reading r{write_byte(static_cast<uint8_t>(address << 1 | 1)), {}};
    for (int i = 0; i < count; ++i) r.bytes.push_back(read_byte(i + 1 < count));
    stop();
    return r;
  }
  bool write(uint8_t address, const std::vector<uint8_t>& bytes) {
    start();
    bool acked = write_byte(static_cast<uint8_t>(address << 1));
    for (uint8_t b : bytes) acked = write_byte(b) && acked;
    stop();
    return acked;
  }

  SensorBoard board;
  Ticks now = 0;
};

using Bytes = std::vector<uint8_t>;

// --- The port's registers as the adapter loads them -------------------------------------------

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

// --- The bus monitor ---------------------------------------------------------------------------

struct EventKinds {
  I2cEvent::Kind kind;
  uint8_t value;
  bool acknowledged;
};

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
    LineScript(&d).run(c.script);
    SCOPED_TRACE(c.script);
    ExpectEvents(d.events(), c.events);
  }
}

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

TEST(SensorBoardTest, ParsesFaultNames) {
  const struct {
    const char* text;
    Fault fault;
  } cases[] = {
      {"no-sensor", Fault::kNoSensor},
      {"wrong-address", Fault::kWrongAddress},
      {"sda-stuck-low", Fault::kSdaStuckLow},
      {"scl-stuck-low", Fault::kSclStuckLow},
  };
  for (const auto& c : cases) {
    Fault f = Fault::kNone;
    std::string why;
    EXPECT_TRUE(parse_fault(c.text, &f, &why)) << c.text;
    EXPECT_EQ(f, c.fault) << c.text;
  }
  Fault f = Fault::kSclStuckLow;
  std::string why;
  EXPECT_FALSE(parse_fault("sda-stuck-high", &f, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(f, Fault::kSclStuckLow);
}

// --- The trace ---------------------------------------------------------------------------------

constexpr char kVcdHeader[] =
    "$version lm75 virtual PC $end\n"
    "$timescale 1ns $end\n"
    "$scope module lm75_adapter $end\n"
    "$var wire 1 ! scl $end\n"
    "$var wire 1 \" sda $end\n"
    "$var wire 1 # vcc $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

TEST(VcdTraceTest, WritesOnlyChangesAndMergesOneNanosecond) {
  std::ostringstream out;
  {
    VcdTrace vcd(out);
    vcd.change(0, true, true, false);
    vcd.change(315, true, true, true);    // 22000 ns
    vcd.change(630, true, false, true);   // 44000 ns
    vcd.change(630, false, false, true);  // the same instant: one time stamp
    vcd.change(945, false, true, true);   // 66000 ns: a glitch that comes back
    vcd.change(945, false, false, true);  // within the instant writes nothing
    vcd.change(1260, true, true, false);  // 88000 ns
    vcd.change(1000, true, true, false);  // earlier: counts as 88000 ns, no change
    vcd.finish(1575);                     // 110000 ns
  }
  EXPECT_EQ(out.str(), std::string(kVcdHeader) +
                           "#0\n$dumpvars\n1!\n1\"\n0#\n$end\n"
                           "#22000\n1#\n"
                           "#44000\n0!\n0\"\n"
                           "#88000\n1!\n1\"\n0#\n"
                           "#110000\n");
}

TEST(VcdTraceTest, BoardTracesTheCombinedLevelsFromTickZero) {
  std::ostringstream out;
  {
    VcdTrace vcd(out);
    SensorBoard board(kBase, Constant(25.5), Fault::kNone);
    board.set_trace(&vcd);
    board.out(kData, 0x80, 315);
    board.out(kControl, 0x06, 630);  // START
    board.out(kControl, 0x07, 945);
    // Both lines let go in one write: SDA counts as rising while SCL is still low.
    board.out(kControl, 0x04, 1260);
  }
  EXPECT_EQ(out.str(), std::string(kVcdHeader) +
                           "#0\n$dumpvars\n1!\n1\"\n0#\n$end\n"
                           "#22000\n1#\n"
                           "#44000\n0\"\n"
                           "#66000\n0!\n"
                           "#88000\n1!\n1\"\n");
}

// --- The temperature source --------------------------------------------------------------------

struct ParseCase {
  const char* text;
  TemperatureSpec::Kind kind;
  double from, to, seconds;
};

TEST(TemperatureTest, ParsesConstantsAndRamps) {
  using K = TemperatureSpec::Kind;
  const ParseCase cases[] = {
      {"23.5", K::kConstant, 23.5, 23.5, 0},  {"-10.5", K::kConstant, -10.5, -10.5, 0},
      {"+4", K::kConstant, 4, 4, 0},          {"20:30:60", K::kRamp, 20, 30, 60},
      {"-5.5:0:0.5", K::kRamp, -5.5, 0, 0.5}, {"1:2:0", K::kRamp, 1, 2, 0},
  };
  for (const ParseCase& c : cases) {
    TemperatureSpec t;
    std::string why;
    ASSERT_TRUE(parse_temperature(c.text, &t, &why)) << c.text << ": " << why;
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(t.from, c.from) << c.text;
    EXPECT_EQ(t.to, c.to) << c.text;
    EXPECT_EQ(t.seconds, c.seconds) << c.text;
  }
  for (const char* bad : {"", "abc", "23.5C", "1e2", "nan", "inf", "20:30", "20:30:-1", "20::5",
                          "1:2:3:4", "+-3", "--3", " 23"}) {
    TemperatureSpec t = Constant(7);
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
    TemperatureSpec t;
    std::string why;
    ASSERT_TRUE(parse_register(c.text, &t, &why)) << c.text;
    EXPECT_EQ(t.kind, TemperatureSpec::Kind::kRaw);
    EXPECT_EQ(t.raw, c.raw) << c.text;
    EXPECT_EQ(register_at(t, 12345), c.raw) << c.text;
  }
  for (const char* bad : {"", "0x", "10000", "0x1G", "-1", "x80"}) {
    TemperatureSpec t;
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

TEST(TemperatureTest, RampRunsFromTickZeroThenHolds) {
  TemperatureSpec ramp;
  ASSERT_TRUE(parse_temperature("10:20:10", &ramp, nullptr));
  const Ticks second = ns_to_ticks(1000000000);
  EXPECT_DOUBLE_EQ(temperature_at(ramp, 0), 10);
  EXPECT_NEAR(temperature_at(ramp, 5 * second), 15, 1e-6);
  EXPECT_LT(temperature_at(ramp, ns_to_ticks(10000000000) - 1), 20);
  EXPECT_DOUBLE_EQ(temperature_at(ramp, ns_to_ticks(10000000000) + 1), 20);
  EXPECT_DOUBLE_EQ(temperature_at(ramp, 100 * second), 20);
}

TEST(TemperatureTest, DriftWandersByHalfDegreesAroundRoomTemperature) {
  const TemperatureSpec drift;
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

// --- Conversions -------------------------------------------------------------------------------

TEST(Lm75ConversionTest, ANewResultEveryHundredMillisecondsFromPowerOn) {
  TemperatureSpec ramp;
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
